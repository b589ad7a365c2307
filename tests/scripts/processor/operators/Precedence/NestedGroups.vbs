x = ((2 + 3) * (4 - 1)) / 5
out.Write x
'== expected
' hr: S_OK
' output: 3
