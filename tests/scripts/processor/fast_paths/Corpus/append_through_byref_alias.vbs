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
' why: "V = V & <expression>" whatever the expression: V's text grows in place when the assignment follows the operator.
' fast paths: same both ways, appends
