Function Twice(a)
Twice = a + a
End Function
Dim v, w
v = 7
w = Twice(v)
out.Write v, w, Twice(Twice(v))

'== expected
' fast paths: same both ways, fused
