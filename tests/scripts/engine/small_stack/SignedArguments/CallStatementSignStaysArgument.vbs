out.Write -1

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: -1
