out.Write "a"
Sub S
 Dim a(16777216)
End Sub
out.Write "b"
S
out.Write "no"

'== expected
' why: Dim bounds are literal: an array beyond the limit ends the run where the Dim stands.
' stack: small
' hr: failure
' output: ab
' error: scode 518, description "Invalid array index", line 2
