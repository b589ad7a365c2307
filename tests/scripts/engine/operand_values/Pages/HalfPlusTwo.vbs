x = 0.5 : y = 2
out.Write x + y

'== expected
' why: Arithmetic with a floating operand on either side is floating.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 2.5
