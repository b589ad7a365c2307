If 1 = 2 Then out.Write "a" Else out.Write "b"
out.Write "c"
'== expected
' hr: S_OK
' output: b,c
