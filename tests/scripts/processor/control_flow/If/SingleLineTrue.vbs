If 2 = 2 Then out.Write "a" : out.Write "b"
out.Write "c"
'== expected
' hr: S_OK
' output: a,b,c
