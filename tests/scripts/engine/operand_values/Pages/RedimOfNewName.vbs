ReDim fresh(1)
fresh(1) = "b"
out.Write fresh(1)

'== expected
' why: ReDim makes an array of a variable that holds none.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: b
