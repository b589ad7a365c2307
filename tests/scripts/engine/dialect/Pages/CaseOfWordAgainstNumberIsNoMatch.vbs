p = "list"
Select Case p
Case 1
out.Write "one"
Case Else
out.Write "else"
End Select

'== expected
' why: Case compares as "=" does in a condition; a range is refused.
' hr: S_OK
' errors: none
' output: else
' resumed output: else|
