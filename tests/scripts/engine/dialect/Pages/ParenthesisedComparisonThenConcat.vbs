x = "5"
out.Write (x = "5") & "|"

'== expected
' why: A parenthesised first argument followed by an operator stays one argument.
' hr: S_OK
' errors: none
' output: True|
' resumed output: True||
