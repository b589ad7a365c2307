Dim a, s, n
a = CLng(1)
s = "1"
If a < 2 Then n = n + 1
If s < 2 Then n = n + 10
out.Write n

'== expected
' fast paths: same both ways
