out.Write UBound(a(0)(0)(0))

'== expected
' prelude: nest_64.vbs
' stack: small
' hr: S_OK
' errors: none
' output: 0
