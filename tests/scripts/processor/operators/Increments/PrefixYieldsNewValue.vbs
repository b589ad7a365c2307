i = 1
x = ++i
out.Write x, i
'== expected
' hr: S_OK
' output: 2 2
