On Error Resume Next
x = Year(Now) + 1
out.Write x
out.Write "|" & Err.Description

'== expected
' why: A closing parenthesis closes the list its own "(" began.
' hr: S_OK
' errors: none
' output: {next}|
