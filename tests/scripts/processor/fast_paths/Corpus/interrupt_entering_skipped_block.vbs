Dim a
a = 1
If out.Stop = 1 Then
a = 2
If a Then a = 3
Else
a = 4
End If
out.Write a

'== expected
' fast paths: same both ways, fused
