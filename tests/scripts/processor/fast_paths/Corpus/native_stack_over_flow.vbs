Function D(n)
If n = 0 Then
D = 0
Else
D = D(n - 1) + 1
End If
End Function
Dim x
x = D(100000)

'== expected
' fast paths: same both ways, fused
