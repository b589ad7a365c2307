Dim a(1)
s = "x" & a
out.Write "not reached"

'== expected
' why: an array operand of "&" ends the page with a type mismatch at its own line, not an internal error
' hr: failure
' output: ""
' error: number 13, scode 1, description "Type mismatch", line 1, line text "s = \"x\" & a"
