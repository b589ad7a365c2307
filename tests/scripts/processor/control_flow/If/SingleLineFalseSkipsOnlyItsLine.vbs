If 1 = 2 Then out.Write "no"
out.Write "yes"
'== expected
' hr: S_OK
' output: yes
