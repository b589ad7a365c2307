Dim pool
Sub Grow
ReDim pool(4)
End Sub
Grow
out.Write UBound(pool)

'== expected
' why: ReDim makes an array of a variable that holds none.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 4
