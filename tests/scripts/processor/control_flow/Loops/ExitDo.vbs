i = 0
Do
i = i + 1
If i = 3 Then Exit Do
Loop
out.Write i
'== expected
' hr: S_OK
' output: 3
