Function Twice(a)
Twice = a + a
End Function
Dim v, w
v = 7
w = Twice(v)
out.Write v, w, Twice(Twice(v))

'== expected
' why: "V = V & <expression>" whatever the expression: V's text grows in place when the assignment follows the operator.
' fast paths: same both ways, fused
