i = 0
Do Until i = 4
i = i + 1
Loop
out.Write i
'== expected
' hr: S_OK
' output: 4
