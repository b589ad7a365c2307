Class K
Public n
Function Div(d)
n = n + 1
Div = 10 / d
End Function
End Class
Dim k, x, i, t
Set k = New K
On Error Resume Next
For i = 0 To 3
x = k.Div(i Mod 2)
t = t & Err.Number & "/" & x & " "
Err.Clear
x = k.Missing(i)
t = t & Err.Number & " "
Err.Clear
Next
out.Write t, k.n

'== expected
' fast paths: same both ways
