x = Not False
out.Write x
'== expected
' hr: S_OK
' output: True
