Function G(n)
G = "<" & n & ">"
End Function
Dim s, i
s = ""
For i = 1 To 4
s = s & ("[" & G(i) & "]")
s = s & (i & "-") & ";"
Next
out.Write s

'== expected
' why: "V = V & <expression>" whatever the expression: V's text grows in place when the assignment follows the operator.
' fast paths: same both ways, fused, appends
