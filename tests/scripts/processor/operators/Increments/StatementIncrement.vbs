i = 1
i++
out.Write i
'== expected
' hr: S_OK
' output: 2
