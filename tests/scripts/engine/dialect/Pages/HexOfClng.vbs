x = "255"
out.Write Hex(CLng(x))

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: S_OK
' errors: none
' output: FF
' resumed output: FF|
