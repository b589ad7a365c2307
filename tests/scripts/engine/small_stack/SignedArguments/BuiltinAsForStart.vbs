For i = Abs(-2) To 3
 out.Write i
Next

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 23
