out.Write "a"
Dim a(268435454)
out.Write "no"

'== expected
' why: Dim bounds are literal: an array beyond the limit ends the run where the Dim stands.
' stack: small
' hr: failure
' output: a
' error: scode 518, description "Invalid array index", line 1
