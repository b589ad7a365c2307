Dim t(0)
t(0) = a
out.Write "a"
b = t
out.Write "no"

'== expected
' prelude: nest_64.vbs
' stack: small
' hr: failure
' output: a
' error: number 7, scode 768, description "Out of memory", line 6
