price = 19.99
out.Write 5 + price

'== expected
' why: Arithmetic with a floating operand on either side is floating.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 24.99
