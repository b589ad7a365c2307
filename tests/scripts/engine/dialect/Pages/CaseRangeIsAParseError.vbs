v = 4
Select Case v
Case 1 To 5
out.Write "in"
End Select

'== expected
' why: Case compares as "=" does in a condition; a range is refused.
' hr: not S_OK
' output: ""
' error: description "parse error"
' resumed error: description "parse error"
