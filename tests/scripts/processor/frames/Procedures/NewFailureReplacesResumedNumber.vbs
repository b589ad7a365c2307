On Error Resume Next
out.Nope
out.Write Err.Number
out.Fail
out.Write Err.Number
x = 1 / 0
out.Write Err.Number
x = "a" - 1
out.Write Err.Number
'== expected
' hr: S_OK
' output: 438,51,11,13
