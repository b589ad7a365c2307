x = False = not True
out.Write x
'== expected
' hr: S_OK
' output: True
