On Error Resume Next
pages = 17 \ 5
out.Write pages
out.Write "|" & Err.Description

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 3|
