Dim arr : ReDim arr(3)
out.Write UBound(arr)

'== expected
' why: ReDim makes an array of a variable that holds none.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 3
