Sub S
 Dim a(16777216)
End Sub
out.Write "end"

'== expected
' why: Dim bounds are literal: an array beyond the limit ends the run where the Dim stands.
' stack: small
' hr: S_OK
' errors: none
' output: end
