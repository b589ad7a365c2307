Option Explicit
ReDim nope(2)

'== expected
' why: ReDim makes an array of a variable that holds none.
' items: req, bad, plain
' hr: not S_OK
' output: ""
' error: description "Variable is undefined"
