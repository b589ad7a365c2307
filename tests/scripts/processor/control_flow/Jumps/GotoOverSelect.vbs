Goto @after
Select Case 1
Case 1
out.Write 1
End Select
@after
out.Write 2
'== expected
' hr: S_OK
' output: 2
