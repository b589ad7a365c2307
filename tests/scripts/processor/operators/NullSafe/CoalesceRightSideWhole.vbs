y = 7
x = y ?? 1 + 2
out.Write x
'== expected
' hr: S_OK
' output: 7
