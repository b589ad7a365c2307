Dim i, s, d
d = 7
For i = 1 To 8
s = s + i
d = d * s
d = d + "1"
Next
out.Write s, d

'== expected
' fast paths: same both ways, fused
