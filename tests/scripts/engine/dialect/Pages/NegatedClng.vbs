x = "3"
y = -CLng(x)
out.Write y

'== expected
' why: Integers of every width add, multiply, negate and compare by value.
' hr: S_OK
' errors: none
' output: -3
' resumed output: -3|
