Dim x, y
x = 4611686018427387904
y = x * 2 + x * 2
out.Write y
y = y - 1 - 1
out.Write y
y = 0 - 9223372036854775807 - 1
out.Write y \ -1, y Mod -1

'== expected
' fast paths: same both ways, fused
