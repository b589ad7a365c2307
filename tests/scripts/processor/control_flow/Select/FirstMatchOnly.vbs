x = 2
Select Case x
Case 1
out.Write 1
Case 2
out.Write 2
Case 2
out.Write 22
Case Else
out.Write 0
End Select
out.Write "end"
'== expected
' hr: S_OK
' output: 2,end
