x = 1 : y = 2 : out.Write x + y
'== expected
' hr: S_OK
' output: 3
