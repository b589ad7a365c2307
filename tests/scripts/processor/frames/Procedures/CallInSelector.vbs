Function two()
two = 2
End Function
Select Case two()
Case 1
out.Write 1
Case 2
out.Write 2
End Select
'== expected
' hr: S_OK
' output: 2
