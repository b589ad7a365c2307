a = Null = Null : b = Null <> Null
out.Write a, b
'== expected
' hr: S_OK
' output: 0 -1
