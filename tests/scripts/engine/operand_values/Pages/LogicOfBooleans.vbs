out.Write (True And False) & (True Or False) & (True Xor True) & (Not False)

'== expected
' why: Not, And, Or and Xor stay for booleans; numbers are a type mismatch.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: FalseTrueFalseTrue
