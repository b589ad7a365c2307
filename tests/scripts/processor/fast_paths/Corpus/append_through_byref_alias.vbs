Sub P(t, u)
t = t & UCase(u)
u = u & t
End Sub
Dim s
s = "x"
P s, s
out.Write s
Dim a, b
a = "m" : b = "n"
P a, b
out.Write a, b

'== expected
' fast paths: same both ways, appends
