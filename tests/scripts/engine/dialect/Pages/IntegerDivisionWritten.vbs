out.Write 17 \ 5

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 3
' resumed output: 3|
