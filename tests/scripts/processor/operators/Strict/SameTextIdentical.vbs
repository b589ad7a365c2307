a = "ab" : b = "ab"
out.Write (a === b)
'== expected
' hr: S_OK
' output: True
