x = "1"
out.Write (x = 1)
'== expected
' hr: S_OK
' output: True
