s = 0 : t = ""
For i = 1 To 100
s = s + i Mod 7
t = t & i
Next
out.Write s, Len(t), i

'== expected
' why: Names looked up at run time (no Dim) fuse once they exist.
' fast paths: same both ways, fused
