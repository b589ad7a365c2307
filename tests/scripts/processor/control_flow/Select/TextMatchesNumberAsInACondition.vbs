x = "1"
Select Case x
Case 1
out.Write "number"
Case Else
out.Write "text"
End Select
'== expected
' hr: S_OK
' output: number
