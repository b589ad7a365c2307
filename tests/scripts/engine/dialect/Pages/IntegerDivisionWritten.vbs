out.Write 17 \ 5

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 3
