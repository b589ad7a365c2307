i = 0
Do
i = i + 1
If i = 2 Then Goto @done
Loop
@done
out.Write i
'== expected
' hr: S_OK
' output: 2
