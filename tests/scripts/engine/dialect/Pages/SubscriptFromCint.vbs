Dim a(3) : a(CInt("2")) = "v"
out.Write a(2) & "|" & a(0)

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: S_OK
' errors: none
' output: v|
' resumed output: v||
