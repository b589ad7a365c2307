Dim i, a, b, c, d, e, m, t, q, z
a = 0 : b = 100 : c = 1 : d = 1000 : e = 0 : m = 1 : t = "text" : z = 3
On Error Resume Next
For i = 1 To 9
a = a + i
b = b - i
c = c * 3
d = d \ i
e = i Mod 4
m = m * 100000
t = i + 1
q = 12 \ z
z = 4 - i
Next
out.Write a, b, c, d, e, m, t, q, z, Err.Number

'== expected
' fast paths: same both ways, fused
