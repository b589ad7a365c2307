out.Write Abs(Abs(-3) - 5) & Hex(Abs(-255))

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 2FF
