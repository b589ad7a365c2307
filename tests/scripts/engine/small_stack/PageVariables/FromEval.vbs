Dim a, b, c
a = "A"
b = "B"
c = "C"
Function F()
 F = a & b & c
End Function
out.Write Eval("F()")

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: ABC
