On Error Resume Next
x = LenB(1)
out.Write Err.Number & "|" & Err.Description & "|" & IsEmpty(x)

'== expected
' hr: S_OK
' errors: none
' output: 500|Variable is undefined|True
