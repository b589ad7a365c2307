price = 2.5
out.Write price * 2 & "," & price - 1

'== expected
' why: Arithmetic with a floating operand on either side is floating.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 5,1.5
