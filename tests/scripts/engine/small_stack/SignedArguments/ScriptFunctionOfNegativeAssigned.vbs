Function F(a)
 F = a * 2
End Function
x = F(-5)
out.Write x

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: -10
