Dim n, e, i, t
For i = 1 To 3
n = n * 2
t = t - i
Next
out.Write n, t, -e, e / 2, e \ 2, e Mod 3, e + e

'== expected
' fast paths: same both ways, fused
