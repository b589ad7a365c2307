Function F(a)
 F = a * 2
End Function
out.Write F(-5)

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: -10
