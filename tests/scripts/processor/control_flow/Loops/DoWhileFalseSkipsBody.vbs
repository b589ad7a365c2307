i = 5
Do While i < 3
out.Write "body"
Loop
out.Write i
'== expected
' hr: S_OK
' output: 5
