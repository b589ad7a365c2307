Dim d, i, s, t, m, u
d = 19.99
For i = 1 To 5
s = d + i
t = i + d
u = i * 0.5 - i
m = m + i Mod 2.5
Next
out.Write s, t, u, m, "1.5" + i, 10.4 Mod 3

'== expected
' why: Floating operands on either side, Mod of doubles, Empty as 0.
' fast paths: same both ways, fused
