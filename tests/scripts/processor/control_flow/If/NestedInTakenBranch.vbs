If True Then
If False Then
out.Write 1
End If
out.Write 2
Else
out.Write 3
End If
'== expected
' hr: S_OK
' output: 2
