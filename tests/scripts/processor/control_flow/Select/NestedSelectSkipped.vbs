x = 2
Select Case x
Case 1
Select Case x
Case 2
out.Write "inner"
End Select
Case 2
out.Write "outer"
End Select
'== expected
' hr: S_OK
' output: outer
