out.Write 20 \ 3 Mod 4 & "," & 10 Mod 4 \ 2

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 2,0
' resumed output: 2,0|
