out.Write "17" \ CLng("4")

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 4
' resumed output: 4|
