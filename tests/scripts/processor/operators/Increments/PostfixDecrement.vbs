i = 5
x = i--
out.Write x, i
'== expected
' hr: S_OK
' output: 5 4
