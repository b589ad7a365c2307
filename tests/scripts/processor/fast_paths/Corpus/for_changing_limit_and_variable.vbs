Dim i, n, k
n = 10 : k = 0
For i = 1 To n
n = n - 1
k = k + 1
Next
out.Write i, n, k
For i = 1 To 20
i = i + 2
Next
out.Write i
For i = 1 To 5
If i = 3 Then i = "x"
k = k + 1
Next
out.Write i, k

'== expected
' fast paths: same both ways, fused
