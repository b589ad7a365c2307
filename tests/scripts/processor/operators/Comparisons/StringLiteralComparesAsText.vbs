x = 9
out.Write (x < "10")
'== expected
' hr: S_OK
' output: False
