x = 1
If x = 1 Then out.Write "yes"
'== expected
' hr: S_OK
' output: yes
