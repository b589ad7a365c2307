Dim a()
ReDim a(2)
ReDim Preserve a(16777216)
out.Write "no"

'== expected
' stack: small
' hr: failure
' output: ""
' error: number 7, scode 1, description "Out of memory", line 2
