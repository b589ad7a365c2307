x = 2 ^ 3 ^ 2
out.Write x
'== expected
' hr: S_OK
' output: 64
