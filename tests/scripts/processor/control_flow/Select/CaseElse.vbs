x = 7
Select Case x
Case 1
out.Write 1
Case Else
out.Write "else"
End Select
'== expected
' hr: S_OK
' output: else
