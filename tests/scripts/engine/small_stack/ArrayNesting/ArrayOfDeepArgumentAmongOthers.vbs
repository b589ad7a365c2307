out.Write "a"
x = Array(1, a, 2)
out.Write "no"

'== expected
' prelude: nest_64.vbs
' stack: small
' hr: failure
' output: a
' error: number 7, scode 520, description "Out of memory", line 4
