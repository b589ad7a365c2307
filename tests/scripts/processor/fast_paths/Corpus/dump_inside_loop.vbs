Dim i, s
For i = 1 To 2
s = s + i
_DUMP_
Next

'== expected
' fast paths: same both ways, fused
