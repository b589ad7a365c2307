y = Nothing
x = y ?? 6
out.Write x
'== expected
' hr: S_OK
' output: 6
