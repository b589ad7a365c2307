Function G(a, b)
 G = a & "|" & b
End Function
out.Write G(1, +2)

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 1|2
