On Error Resume Next
out.Write 2 * 9 \ 4
out.Write "|" & Err.Description

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 4|
