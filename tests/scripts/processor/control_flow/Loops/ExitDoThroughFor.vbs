n = 0
Do
For j = 1 To 5
n = n + 1
If j = 2 Then Exit Do
Next
Loop
out.Write n
'== expected
' hr: S_OK
' output: 2
