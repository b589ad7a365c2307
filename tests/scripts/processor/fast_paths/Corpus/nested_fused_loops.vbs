Dim i, j, s, c
For i = 1 To 30
For j = i To 30 Step 3
s = s + i * j
c = c + 1
Next
Next
out.Write s, c, i, j

'== expected
' fast paths: same both ways, fused
