Function F()
F = 3
End Function
s = 1
x = s + F
out.Write x

'== expected
' why: Names looked up at run time (no Dim) fuse once they exist.
' fast paths: same both ways, fused
