On Error Resume Next
x = 1 / 0
y = Err + 0
out.Write y

'== expected
' why: Err's default value is its number.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 11
