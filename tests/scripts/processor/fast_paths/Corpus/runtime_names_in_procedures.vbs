Sub P()
For k = 1 To 3
u = u + k
w = w & k
Next
out.Write u, w
End Sub
u = 100 : w = "a"
P
P
out.Write u, w

'== expected
' why: Names looked up at run time (no Dim) fuse once they exist.
' fast paths: same both ways, fused
