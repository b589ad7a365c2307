For i = 1 To 5
s = s + i
t = t & i
Next
out.Write s, t

'== expected
' why: "V = V & <expression>" whatever the expression: V's text grows in place when the assignment follows the operator.
' fast paths: same both ways
