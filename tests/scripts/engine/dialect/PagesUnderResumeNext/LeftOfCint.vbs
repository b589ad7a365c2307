On Error Resume Next
out.Write Left("abc", CInt(2))
out.Write "|" & Err.Description

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: S_OK
' errors: none
' output: ab|
