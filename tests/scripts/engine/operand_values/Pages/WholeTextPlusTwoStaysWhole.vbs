x = "2" + 3
out.Write x & TypeName(x)

'== expected
' why: Arithmetic with a floating operand on either side is floating.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 5Integer
