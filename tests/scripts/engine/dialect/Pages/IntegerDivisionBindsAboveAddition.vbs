out.Write 1 + 7 \ 2

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 4
' resumed output: 4|
