Dim a()
ReDim a(9223372036854775807)
out.Write "no"

'== expected
' stack: small
' hr: failure
' output: ""
' error: number 7, scode 1, description "Out of memory", line 1
