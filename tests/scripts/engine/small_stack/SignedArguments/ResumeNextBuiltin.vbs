On Error Resume Next
x = Abs(-5)
out.Write x & "|" & Err.Number

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 5|0
