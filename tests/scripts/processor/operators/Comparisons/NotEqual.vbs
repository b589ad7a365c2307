a = 1 <> 2 : b = 2 <> 2
out.Write a, b
'== expected
' hr: S_OK
' output: True False
