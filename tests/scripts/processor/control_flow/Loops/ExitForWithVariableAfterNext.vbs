For i = 1 To 9
If i = 2 Then Exit For
Next i
out.Write i
'== expected
' hr: S_OK
' output: 2
