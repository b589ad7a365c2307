nm = "Ann"
out.Write ("Hello ") & nm

'== expected
' why: A parenthesised first argument followed by an operator stays one argument.
' hr: S_OK
' errors: none
' output: Hello Ann
' resumed output: Hello Ann|
