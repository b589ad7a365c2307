Dim x, a(16777216), y
out.Write "no"

'== expected
' why: Dim bounds are literal: an array beyond the limit ends the run where the Dim stands.
' stack: small
' hr: failure
' output: ""
' error: scode 518, description "Invalid array index", line 0
