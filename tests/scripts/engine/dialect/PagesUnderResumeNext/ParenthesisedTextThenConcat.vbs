On Error Resume Next
nm = "Ann"
out.Write ("Hello ") & nm
out.Write "|" & Err.Description

'== expected
' why: A parenthesised first argument followed by an operator stays one argument.
' hr: S_OK
' errors: none
' output: Hello Ann|
