Dim e, n, s, u, t
e = e & Trim(" a ")
n = 5
n = n & CStr(6)
u = Null
u = u & UCase("q")
s = "z"
s = s & Null
s = s & CStr(1) = "z1"
t = "k"
If t <> "" Then t = t & UCase("x") Else t = ""
Set s = Nothing
out.Write e, TypeName(n), n, u, TypeName(s), t
t = t & UCase("end")
'== expected
' fast paths: same both ways, appends
