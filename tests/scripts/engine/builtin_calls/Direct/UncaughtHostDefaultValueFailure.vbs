out.Write "a"
x = CLng(Bad)
out.Write "not reached"

'== expected
' why: Uncaught, a host object's failing default value in a built-in ends the run with the object's description on the statement's line.
' items: req, bad, plain
' hr: failure
' output: a
' error: description "no value", line 1, line text "x = CLng(Bad)"
