Dim i, n
n = 0
For i = 10 To 1 Step -3
n = n + i
Next
out.Write n, i
For i = 1 To 2 Step 0.5
n = n + 1
Next
out.Write n, i
For i = 1 To 3 Step 0
n = n + 1
Next
out.Write n, i
For i = 5 To 1
n = n + 1
Next
out.Write n, i

'== expected
' fast paths: same both ways, fused
