x = (1 + 2) * 3
out.Write x
'== expected
' hr: S_OK
' output: 9
