a = 1 : b = 1.0
c = a === b : d = a = b
out.Write c, d
'== expected
' hr: S_OK
' output: False True
