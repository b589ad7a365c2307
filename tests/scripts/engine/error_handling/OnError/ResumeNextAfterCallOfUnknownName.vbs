On Error Resume Next
x = MidB(1)
out.Write Err.Number & "|" & Err.Description & "|" & IsEmpty(x)

'== expected
' hr: S_OK
' errors: none
' output: 500|Variable is undefined|True
