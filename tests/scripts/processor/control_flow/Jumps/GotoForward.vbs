out.Write 1
Goto @skip
out.Write 2
@skip
out.Write 3
'== expected
' hr: S_OK
' output: 1,3
