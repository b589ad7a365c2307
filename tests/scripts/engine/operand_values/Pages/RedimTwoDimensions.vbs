Dim g
ReDim g(1, 2)
g(1, 2) = "c"
out.Write UBound(g, 2) & g(1, 2)

'== expected
' why: ReDim makes an array of a variable that holds none.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 2c
