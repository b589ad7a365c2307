On Error Resume Next
Dim x, z
z = 0
x = 1
x = x Mod z
out.Write x, Err.Number
Err.Clear
x = x + 1
out.Write x, Err.Number

'== expected
' fast paths: same both ways, fused
