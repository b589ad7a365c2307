d = #2024/01/10#
x = d + 1.5

'== expected
' why: Dates stay outside arithmetic: a date operand is a type mismatch.
' items: req, bad, plain
' hr: not S_OK
' output: ""
' error: description "Type mismatch"
