i = 0
Do
i = i + 1
Loop While i < 5
out.Write i
'== expected
' hr: S_OK
' output: 5
