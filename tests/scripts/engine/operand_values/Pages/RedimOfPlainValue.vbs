x = 5
ReDim x(2)
x(2) = "z"
out.Write UBound(x) & x(2)

'== expected
' why: ReDim makes an array of a variable that holds none.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 2z
