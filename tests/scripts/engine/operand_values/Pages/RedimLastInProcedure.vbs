Dim pool(), extra
Sub Grow
ReDim pool(4)
End Sub
Sub More
ReDim extra(2)
End Sub
Grow
More
out.Write UBound(pool) & UBound(extra)

'== expected
' why: ReDim makes an array of a variable that holds none.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 42
