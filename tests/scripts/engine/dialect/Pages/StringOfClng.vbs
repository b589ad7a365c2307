n = "3"
out.Write String(CLng(n), "-")

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: S_OK
' errors: none
' output: ---
' resumed output: ---|
