out.Write ("a" & "b")
out.Write("c")

'== expected
' why: A parenthesised first argument followed by an operator stays one argument.
' hr: S_OK
' errors: none
' output: abc
' resumed output: abc|
