Dim i, s
out.Stop
For i = 1 To 50
s = s + i
Next
out.Write s

'== expected
' why: "V = V & <expression>" whatever the expression: V's text grows in place when the assignment follows the operator.
' fast paths: same both ways
