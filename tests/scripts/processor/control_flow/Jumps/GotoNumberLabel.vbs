Goto 20
out.Write 1
20 out.Write 2
'== expected
' hr: S_OK
' output: 2
