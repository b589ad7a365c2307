Dim a, s, n
a = CLng(1)
s = "1"
If a < 2 Then n = n + 1
If s < 2 Then n = n + 10
out.Write n

'== expected
' why: "V = V & <expression>" whatever the expression: V's text grows in place when the assignment follows the operator.
' fast paths: same both ways
