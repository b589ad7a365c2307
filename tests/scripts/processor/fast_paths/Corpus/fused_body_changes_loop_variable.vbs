Dim i, n
For i = 1 To 100
i = i * 2
n = n + 1
Next
out.Write i, n

'== expected
' fast paths: same both ways, fused
