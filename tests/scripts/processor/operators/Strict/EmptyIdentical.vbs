out.Write (x === y)
'== expected
' hr: S_OK
' output: True
