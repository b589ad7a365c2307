out.Write (1 + 2) * 3

'== expected
' why: A parenthesised first argument followed by an operator stays one argument.
' hr: S_OK
' errors: none
' output: 9
' resumed output: 9|
