Function D(n)
If n = 0 Then
D = 0
Else
D = D(n - 1) + 1
End If
End Function
Dim x
x = D(100000)

'== expected
' why: "V = V & <expression>" whatever the expression: V's text grows in place when the assignment follows the operator.
' fast paths: same both ways, fused
