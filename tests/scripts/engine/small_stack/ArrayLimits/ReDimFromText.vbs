Dim a()
ReDim a(CLng("100000000"))
out.Write "no"

'== expected
' stack: small
' hr: failure
' output: ""
' error: scode 518, description "Invalid array index", line 1
