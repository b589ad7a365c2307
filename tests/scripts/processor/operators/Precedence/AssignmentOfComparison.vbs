b = 2 : c = 2
a = b = c
out.Write a
'== expected
' hr: S_OK
' output: True
