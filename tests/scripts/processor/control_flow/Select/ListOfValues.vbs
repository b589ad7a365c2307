x = 5
Select Case x
Case 1, 5, 9
out.Write "hit"
End Select
'== expected
' hr: S_OK
' output: hit
