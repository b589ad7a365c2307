Dim e
x = e Or True

'== expected
' why: Not, And, Or and Xor stay for booleans; numbers are a type mismatch.
' items: req, bad, plain
' hr: not S_OK
' output: ""
' error: description "Type mismatch"
