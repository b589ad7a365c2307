On Error Resume Next
out.Write 7.5 \ 2 & "," & 6.5 \ 2 & "," & -7 \ 2
out.Write "|" & Err.Description

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 4,3,-3|
