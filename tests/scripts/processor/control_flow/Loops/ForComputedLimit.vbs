n = 0
For i = 1 To 10 / 4
n = n + 1
Next
out.Write n
'== expected
' hr: S_OK
' output: 2
