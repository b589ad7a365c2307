Dim i, s, d
d = 7
For i = 1 To 8
s = s + i
d = d * s
d = d + "1"
Next
out.Write s, d

'== expected
' why: "V = V & <expression>" whatever the expression: V's text grows in place when the assignment follows the operator.
' fast paths: same both ways, fused
