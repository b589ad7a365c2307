Dim x, y, n
x = 9007199254740992
y = x + 1
If y > 9007199254740992 Then n = n + 1
If x = 9007199254740992 Then n = n + 10
If y - 2 < 9007199254740992 Then n = n + 100
out.Write n

'== expected
' fast paths: same both ways, fused
