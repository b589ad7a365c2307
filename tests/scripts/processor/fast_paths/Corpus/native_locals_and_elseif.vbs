Function G(a, b)
Dim t
t = a * b
If t > 100 Then
G = t Mod 97
ElseIf 10 < t Then
G = G(t \ 3, 1) + 1
Else
G = t - 1
End If
End Function
Dim x
x = G(7, 5) + G(20, 20) + G(2, 2)
out.Write x, G(3, 3)

'== expected
' fast paths: same both ways, fused
