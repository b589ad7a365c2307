out.Write "a"
x = Array(1, a, 2)
out.Write "no"

'== expected
' prelude: nest_64.vbs
' stack: small
' hr: failure
' output: a
' error: scode 518, description "Invalid array index", line 4
