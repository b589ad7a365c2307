x = 3
If x = 1 Then
out.Write 1
ElseIf x = 2 Then
out.Write 2
ElseIf x = 3 Then
out.Write 3
ElseIf x = 3 Then
out.Write 33
Else
out.Write 4
End If
'== expected
' hr: S_OK
' output: 3
