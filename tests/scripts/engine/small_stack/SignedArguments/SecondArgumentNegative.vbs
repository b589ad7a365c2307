Function G(a, b)
 G = a & "|" & b
End Function
a = 1
b = 2
out.Write G(a, -b)

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 1|-2
