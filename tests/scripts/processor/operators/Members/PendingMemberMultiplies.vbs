x = out.Count * 2
out.Write x
'== expected
' hr: S_OK
' output: 6
