On Error Resume Next
out.Write 1 + 7 \ 2
out.Write "|" & Err.Description

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 4|
