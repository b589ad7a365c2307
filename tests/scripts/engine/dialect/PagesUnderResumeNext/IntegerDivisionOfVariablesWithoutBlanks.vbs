On Error Resume Next
a = 9 : b = 2
out.Write a\b
out.Write "|" & Err.Description

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 4|
