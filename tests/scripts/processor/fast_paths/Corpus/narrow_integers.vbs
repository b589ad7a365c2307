Dim a, b
a = CByte(200)
b = CInt(3)
b = a + b * 2
out.Write b, TypeName(b)

'== expected
' fast paths: same both ways, fused
