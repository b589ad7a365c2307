x = CLng("5") + CLng("6")
out.Write x

'== expected
' why: Integers of every width add, multiply, negate and compare by value.
' hr: S_OK
' errors: none
' output: 11
' resumed output: 11|
