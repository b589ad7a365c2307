x = out(4)
out.Write x
'== expected
' hr: S_OK
' output: 40
