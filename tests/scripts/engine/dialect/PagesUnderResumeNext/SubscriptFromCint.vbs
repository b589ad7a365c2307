On Error Resume Next
Dim a(3) : a(CInt("2")) = "v"
out.Write a(2) & "|" & a(0)
out.Write "|" & Err.Description

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: S_OK
' errors: none
' output: v||
