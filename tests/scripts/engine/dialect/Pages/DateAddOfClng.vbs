n = "1" : d = #2024/01/31#
out.Write DateAdd("d", CLng(n), d)

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: S_OK
' errors: none
' output: 2024/02/01
' resumed output: 2024/02/01|
