a = 9 : b = 2
out.Write a\b

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 4
' resumed output: 4|
