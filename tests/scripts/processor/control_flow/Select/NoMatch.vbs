x = 7
Select Case x
Case 1
out.Write 1
End Select
out.Write "after"
'== expected
' hr: S_OK
' output: after
