out.Write Abs(-5)

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 5
