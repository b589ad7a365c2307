i = 0
@again
i = i + 1
If i < 3 Then Goto @again
out.Write i
'== expected
' hr: S_OK
' output: 3
