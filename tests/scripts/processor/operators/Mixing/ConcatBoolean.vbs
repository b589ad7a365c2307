x = "" & True
out.Write x
'== expected
' hr: S_OK
' output: True
