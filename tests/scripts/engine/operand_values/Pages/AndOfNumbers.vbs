x = 5 And 3
out.Write x & " " & TypeName(x)

'== expected
' why: And of numbers combines their bits; two whole numbers give a whole number.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 1 Integer
