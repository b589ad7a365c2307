On Error Resume Next
out.Fail
out.Write Err.Number & "|" & Err.Source & "|" & Err.Description

'== expected
' hr: S_OK
' errors: none
' output: 51|Out|boom
