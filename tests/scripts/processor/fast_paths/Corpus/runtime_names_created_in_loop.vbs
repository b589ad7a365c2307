For i = 1 To 5
If i > 2 Then n = n + i
m = n + 2
Next
out.Write n, m

'== expected
' fast paths: same both ways, fused
