Dim a()
ReDim a(16777216)
out.Write "no"

'== expected
' stack: small
' hr: failure
' output: ""
' error: number 7, scode 1, description "Out of memory", line 1
