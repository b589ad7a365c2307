Dim x, z
z = 0
x = 5 Mod z
out.Write x

'== expected
' fast paths: same both ways, fused
