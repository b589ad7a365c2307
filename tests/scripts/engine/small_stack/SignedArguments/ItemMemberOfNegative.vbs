out.Write(-3)

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: -3
