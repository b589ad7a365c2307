Function M(a)
M = a * 4611686018427387904
End Function
Function C(a)
If a > 9007199254740991 Then
C = 1
Else
C = 0
End If
End Function
out.Write M(2), M(3), C(9007199254740993), C(5)

'== expected
' fast paths: same both ways, fused
