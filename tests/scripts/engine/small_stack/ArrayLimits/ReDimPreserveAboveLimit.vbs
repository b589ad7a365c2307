Dim a()
ReDim a(2)
ReDim Preserve a(16777216)
out.Write "no"

'== expected
' stack: small
' hr: failure
' output: ""
' error: scode 518, description "Invalid array index", line 2
