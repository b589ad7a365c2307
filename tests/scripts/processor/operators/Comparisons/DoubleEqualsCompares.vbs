x = 3
out.Write (x == 3)
'== expected
' hr: S_OK
' output: True
