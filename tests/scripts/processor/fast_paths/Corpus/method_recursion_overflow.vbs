Class R
Function Down(n)
Dim a
a = n + 1
Down = Me.Down(a)
End Function
End Class
Dim r, x
Set r = New R
x = r.Down(1)

'== expected
' fast paths: same both ways
