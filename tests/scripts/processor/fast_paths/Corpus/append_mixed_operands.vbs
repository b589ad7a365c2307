Dim t, n, e, f, u
t = ""
n = Null
f = True
t = t & 1 & "-" & n & "-" & f & "-" & e & "-" & 2.5
out.Write t
u = Null
u = u & "a"
out.Write TypeName(u), u

'== expected
' fast paths: same both ways, fused
