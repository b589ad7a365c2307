Dim e
x = 1 / e

'== expected
' why: Empty is 0 in arithmetic.
' items: req, bad, plain
' hr: not S_OK
' output: ""
' error: description "Division by zero"
