x = Year(Now) + 1
out.Write x

'== expected
' why: A closing parenthesis closes the list its own "(" began.
' hr: S_OK
' errors: none
' output: {next}
' resumed output: {next}|
