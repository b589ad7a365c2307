Dim i, j, s, c
For i = 1 To 30
For j = i To 30 Step 3
s = s + i * j
c = c + 1
Next
Next
out.Write s, c, i, j

'== expected
' why: "V = V & <expression>" whatever the expression: V's text grows in place when the assignment follows the operator.
' fast paths: same both ways, fused
