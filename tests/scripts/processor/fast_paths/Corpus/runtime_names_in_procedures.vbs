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
' fast paths: same both ways, fused
