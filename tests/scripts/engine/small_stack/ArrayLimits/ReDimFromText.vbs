Dim a()
ReDim a(CLng("100000000"))
out.Write "no"

'== expected
' stack: small
' hr: failure
' output: ""
' error: number 7, scode 1, description "Out of memory", line 1
