Sub S
ReDim loc(2)
loc(2) = 9
out.Write loc(2)
End Sub
S
out.Write "|" & IsEmpty(loc)

'== expected
' why: ReDim makes an array of a variable that holds none.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 9|True
