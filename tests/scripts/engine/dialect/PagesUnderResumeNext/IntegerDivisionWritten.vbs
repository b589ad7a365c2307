On Error Resume Next
out.Write 17 \ 5
out.Write "|" & Err.Description

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 3|
