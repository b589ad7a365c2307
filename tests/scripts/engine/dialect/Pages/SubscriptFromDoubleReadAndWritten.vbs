Dim a(3) : a(1.0) = "w"
out.Write a(1.0)

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: S_OK
' errors: none
' output: w
' resumed output: w|
