On Error Resume Next
out.Nope
out.Write Err.Number & Err.Source

'== expected
' hr: S_OK
' errors: none
' output: 438Quonce
