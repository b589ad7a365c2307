d = #2024/01/10# : e = #2024/01/01#
If d > e Then
out.Write "later"
Else
out.Write "not"
End If

'== expected
' why: Integers of every width add, multiply, negate and compare by value.
' hr: S_OK
' errors: none
' output: later
' resumed output: later|
