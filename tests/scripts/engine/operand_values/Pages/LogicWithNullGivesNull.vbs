n = Null
x = n And True
out.Write TypeName(x)

'== expected
' why: Null And True decides nothing: the result is Null.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: Null
