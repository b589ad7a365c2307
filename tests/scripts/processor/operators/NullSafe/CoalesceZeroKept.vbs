y = 0
x = y ?? 5
out.Write x
'== expected
' hr: S_OK
' output: 0
