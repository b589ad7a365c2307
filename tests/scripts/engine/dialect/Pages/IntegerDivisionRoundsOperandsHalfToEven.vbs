out.Write 7.5 \ 2 & "," & 6.5 \ 2 & "," & -7 \ 2

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 4,3,-3
' resumed output: 4,3,-3|
