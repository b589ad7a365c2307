x = Abs(-5)
out.Write x

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 5
