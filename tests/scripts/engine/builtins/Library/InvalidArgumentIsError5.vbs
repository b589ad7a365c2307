On Error Resume Next
x = Chr(256)
out.Write Err.Number

'== expected
' hr: S_OK
' errors: none
' output: 5
