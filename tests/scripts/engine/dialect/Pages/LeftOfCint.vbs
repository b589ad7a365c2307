out.Write Left("abc", CInt(2))

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: S_OK
' errors: none
' output: ab
' resumed output: ab|
