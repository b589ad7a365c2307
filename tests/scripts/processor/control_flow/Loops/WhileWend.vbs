i = 0
While i < 2
i = i + 1
Wend
out.Write i
'== expected
' hr: S_OK
' output: 2
