On Error Resume Next
Dim n, s, d, t
n = Null
s = "5"
d = 1.5
t = n + 1
out.Write TypeName(t)
t = s + 1
out.Write t
t = d + 1
out.Write t
t = 1
t = t + d
out.Write t

'== expected
' fast paths: same both ways, fused
