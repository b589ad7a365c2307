Dim a()
ReDim a(9223372036854775807)
out.Write "no"

'== expected
' stack: small
' hr: failure
' output: ""
' error: scode 518, description "Invalid array index", line 1
