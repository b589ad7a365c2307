Randomize Timer
x = Rnd()
If x >= 0 And x < 1 Then out.Write "ok"

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: S_OK
' errors: none
' output: ok
' resumed output: ok|
