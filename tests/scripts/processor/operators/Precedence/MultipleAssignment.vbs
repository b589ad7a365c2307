a, b = 1, 2
out.Write a, b
'== expected
' hr: S_OK
' output: 1 2
