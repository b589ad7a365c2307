On Error Resume Next
x = Array(-1, 2)
out.Write UBound(x) & "|" & Err.Number

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 1|0
