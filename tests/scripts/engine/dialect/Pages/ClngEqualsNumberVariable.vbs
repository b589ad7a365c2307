id = "7" : want = 7
out.Write (CLng(id) = want)

'== expected
' why: Integers of every width add, multiply, negate and compare by value.
' hr: S_OK
' errors: none
' output: True
' resumed output: True|
