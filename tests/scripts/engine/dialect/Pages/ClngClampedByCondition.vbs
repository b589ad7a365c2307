page = CLng("50") : If page > 10 Then page = 10
out.Write page

'== expected
' why: Integers of every width add, multiply, negate and compare by value.
' hr: S_OK
' errors: none
' output: 10
' resumed output: 10|
