Dim x, z
z = 0
x = 5
x = x \ z
out.Write x

'== expected
' fast paths: same both ways, fused
