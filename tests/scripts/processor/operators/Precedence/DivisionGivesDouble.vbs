x = 7 / 2
out.Write x
'== expected
' hr: S_OK
' output: 3.5
