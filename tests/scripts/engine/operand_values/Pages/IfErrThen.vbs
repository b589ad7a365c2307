On Error Resume Next
x = 1 / 0
If Err Then out.Write "caught " & Err.Number

'== expected
' why: Err's default value is its number.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: caught 11
