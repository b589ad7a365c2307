Dim s, t
s = "ab"
s = s & s
s = s & Len(s) & "|"
s = s & UCase(s)
out.Write s
t = s
s = s & Left(t, 1)
out.Write s, t
s = s & Replace(s, "a", "")
out.Write s

'== expected
' why: "V = V & <expression>" whatever the expression: V's text grows in place when the assignment follows the operator.
' fast paths: same both ways, appends
