On Error Resume Next
n = "3"
out.Write String(CLng(n), "-")
out.Write "|" & Err.Description

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: S_OK
' errors: none
' output: ---|
