x = Array(-1, 2)
out.Write UBound(x) & "|" & x(0) & "|" & x(1)

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 1|-1|2
