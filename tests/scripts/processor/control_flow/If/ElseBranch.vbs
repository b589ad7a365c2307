x = 2
If x = 1 Then
out.Write "a"
Else
out.Write "b"
End If
'== expected
' hr: S_OK
' output: b
