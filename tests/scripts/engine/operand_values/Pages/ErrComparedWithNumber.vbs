On Error Resume Next
x = 1 / 0
If Err = 11 Then out.Write "div"
Err.Clear
If Err <> 0 Then out.Write "still" Else out.Write "clear"

'== expected
' why: Err's default value is its number.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: divclear
