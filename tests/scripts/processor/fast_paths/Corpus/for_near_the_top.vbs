Dim i, n
n = 0
For i = 9223372036854775805 To 9223372036854775807
n = n + 1
If n > 5 Then Exit For
Next
out.Write n

'== expected
' fast paths: same both ways, fused
