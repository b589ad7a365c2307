out.Write "1.5" + 2

'== expected
' why: Arithmetic with a floating operand on either side is floating.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 3.5
