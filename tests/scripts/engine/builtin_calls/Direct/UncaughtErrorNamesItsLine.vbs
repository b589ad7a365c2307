out.Write Len("ab")
x = 1
out.Write Chr(300)
out.Write "not reached"

'== expected
' why: A failing built-in outside any handler ends the run on its own line.
' hr: failure
' output: 2
' error: number 5, description "Invalid procedure call or argument", line 2, line text "out.Write Chr(300)"
