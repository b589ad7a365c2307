n = Null
x = n And True
out.Write TypeName(x)

'== expected
' why: Not, And, Or and Xor stay for booleans; numbers are a type mismatch.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: Empty
