pages = 17 \ 5
out.Write pages

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: 3
' resumed output: 3|
