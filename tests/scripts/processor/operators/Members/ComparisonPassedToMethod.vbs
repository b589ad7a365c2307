x = 5
out.Write x = 5
'== expected
' hr: S_OK
' output: True
