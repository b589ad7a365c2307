out.Write CInt("300") * CByte("2") - 1

'== expected
' why: Integers of every width add, multiply, negate and compare by value.
' hr: S_OK
' errors: none
' output: 599
' resumed output: 599|
