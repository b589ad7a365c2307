Function F()
F = 3
End Function
s = 1
x = s + F
out.Write x

'== expected
' fast paths: same both ways, fused
