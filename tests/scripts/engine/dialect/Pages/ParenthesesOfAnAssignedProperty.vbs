Dim a(2) : a(Len("ab")) = "z"
out.Value(1) = a(2)
out.Write out.Value

'== expected
' why: A closing parenthesis closes the list its own "(" began.
' hr: S_OK
' errors: none
' output: z
' resumed output: z|
