a = 5 : b = 2
out.Write a, -b
'== expected
' hr: S_OK
' output: 5 -2
