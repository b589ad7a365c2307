x = 5 And 3

'== expected
' why: Not, And, Or and Xor stay for booleans; numbers are a type mismatch.
' items: req, bad, plain
' hr: not S_OK
' output: ""
' error: description "Type mismatch"
