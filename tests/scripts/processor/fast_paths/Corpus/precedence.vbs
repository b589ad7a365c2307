Dim a, b, c
a = 7 : b = 3
c = a + b * a - b \ 2 Mod 5 * 2
out.Write c

'== expected
' fast paths: same both ways, fused
