i = 0
Do
i = i + 1
Loop Until True
out.Write i
'== expected
' hr: S_OK
' output: 1
