Dim a, b, z, t
a = 9223372036854775807
b = -9223372036854775807 - 1
z = 0
out.Write a + 1, b - 1, a * 3, b \ -1, b Mod -1, 17 Mod -5, -17 \ 5, Len("ab") + a, 7 - Len("abc") * 2
On Error Resume Next
t = Len("x") Mod z
out.Write t, Err.Number
Err.Clear
t = Len("x") \ z
out.Write t, Err.Number
Err.Clear
out.Write CInt(3) + 1, TypeName(CInt(3) + 1), TypeName(a + 1.5), "4" * 2, Err.Number

'== expected
' fast paths: same both ways, fused
