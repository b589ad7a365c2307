On Error Resume Next
out.Write 20 \ 3 Mod 4 & "," & 10 Mod 4 \ 2
out.Write "|" & Err.Description

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 2,0|
