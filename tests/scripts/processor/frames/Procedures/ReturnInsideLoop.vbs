Function f()
For i = 1 To 5
Do
If i = 3 Then Return i * 10
Exit Do
Loop
Next
End Function
out.Write f()
'== expected
' hr: S_OK
' output: 30
