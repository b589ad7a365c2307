Dim i, s
For i = 1 To 4
s = s + i
Next i
out.Write s

'== expected
' fast paths: same both ways, fused
