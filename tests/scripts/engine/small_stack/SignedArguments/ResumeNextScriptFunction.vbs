On Error Resume Next
Function F(a)
 F = a
End Function
out.Write F(-5) & "|" & Err.Number

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: -5|0
