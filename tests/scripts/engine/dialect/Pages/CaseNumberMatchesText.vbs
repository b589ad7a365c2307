p = "2"
Select Case p
Case 1
out.Write "one"
Case 2
out.Write "two"
Case Else
out.Write "else"
End Select

'== expected
' why: Case compares as "=" does in a condition; a range is refused.
' hr: S_OK
' errors: none
' output: two
' resumed output: two|
