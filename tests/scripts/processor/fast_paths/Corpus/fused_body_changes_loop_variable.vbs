Dim i, n
For i = 1 To 100
i = i * 2
n = n + 1
Next
out.Write i, n

'== expected
' why: "V = V & <expression>" whatever the expression: V's text grows in place when the assignment follows the operator.
' fast paths: same both ways, fused
