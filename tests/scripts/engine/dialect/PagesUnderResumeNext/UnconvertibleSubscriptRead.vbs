On Error Resume Next
Dim a(3)
out.Write a("x")
out.Write "|" & Err.Description

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: not S_OK
' error: description "Invalid array index"
