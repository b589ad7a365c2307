Dim x, y
x = 9007199254740992
y = x + 1
If y > 9007199254740992 Then out.Write "gt" Else out.Write "ng"
If y = x Then out.Write "eq"
out.Write y - x

'== expected
' fast paths: same both ways, fused
