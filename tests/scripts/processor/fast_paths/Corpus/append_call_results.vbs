Function G(n)
G = "<" & n & ">"
End Function
Class C
Public v
Function Html()
Html = "[" & v & "]"
End Function
End Class
Dim s, i, o
Set o = New C
s = ""
For i = 1 To 5
o.v = i
s = s & G(i)
s = s & o.Html()
s = s & Mid("abcdef", i, 2) : s = s & i * 2
Next
s = s & G(0) & "-" & o.Html()
out.Write s

'== expected
' why: "V = V & <expression>" whatever the expression: V's text grows in place when the assignment follows the operator.
' fast paths: same both ways, fused, appends
