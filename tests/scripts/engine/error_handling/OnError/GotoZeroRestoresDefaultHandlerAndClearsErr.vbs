On Error Resume Next
x = 1 / 0
On Error Goto 0
out.Write Err.Number

'== expected
' hr: S_OK
' errors: none
' output: 0
