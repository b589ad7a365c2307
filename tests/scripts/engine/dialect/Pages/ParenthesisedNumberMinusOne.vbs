out.Write (3) - 1

'== expected
' why: A parenthesised first argument followed by an operator stays one argument.
' hr: S_OK
' errors: none
' output: 2
' resumed output: 2|
