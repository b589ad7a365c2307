Dim a()
ReDim a(16777216)
out.Write "no"

'== expected
' stack: small
' hr: failure
' output: ""
' error: scode 518, description "Invalid array index", line 1
