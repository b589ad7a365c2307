On Error Resume Next
out.Fail
x = out.Count
out.Write Err.Number & "/" & x
'== expected
' hr: S_OK
' output: 51/3
