If False Then
If True Then
out.Write 1
Else
out.Write 2
End If
Else
out.Write 3
End If
'== expected
' hr: S_OK
' output: 3
