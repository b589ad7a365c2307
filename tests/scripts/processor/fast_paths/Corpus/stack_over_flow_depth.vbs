Function F(n)
Dim a
a = n + 1
F = 1 + 2 + F(a)
End Function
Dim r
r = F(1)

'== expected
' fast paths: same both ways, fused
