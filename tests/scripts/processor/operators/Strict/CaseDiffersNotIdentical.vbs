a = "ab" : b = "AB"
c = a === b : d = a !== b
out.Write c, d
'== expected
' hr: S_OK
' output: False True
