Function F(n)
Dim k
k = n * 2
_DUMP_
F = k
End Function
Dim x
x = 1
x = x + F(3) + 1
out.Write x

'== expected
' fast paths: same both ways, fused
