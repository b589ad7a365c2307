On Error Resume Next
out.Write (3) - 1
out.Write "|" & Err.Description

'== expected
' why: A parenthesised first argument followed by an operator stays one argument.
' hr: S_OK
' errors: none
' output: 2|
