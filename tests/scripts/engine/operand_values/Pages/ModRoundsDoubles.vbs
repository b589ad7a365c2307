out.Write 10.4 Mod 3 & "," & 7 Mod 2.5 & "," & 3.5 Mod 3

'== expected
' why: Arithmetic with a floating operand on either side is floating.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 1,1,1
