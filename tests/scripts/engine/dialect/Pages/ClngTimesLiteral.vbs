q = "21"
out.Write CLng(q) * 2

'== expected
' why: Integers of every width add, multiply, negate and compare by value.
' hr: S_OK
' errors: none
' output: 42
' resumed output: 42|
