i = 0
Do While i < 3
i = i + 1
Loop
out.Write i
'== expected
' hr: S_OK
' output: 3
