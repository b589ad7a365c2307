x = "a" & 1 & 2.5
out.Write x
'== expected
' hr: S_OK
' output: a12.5
