n = 0
For i = 1 To 3
For j = 1 To 2
n = n + 1
Next
Next
out.Write n
'== expected
' hr: S_OK
' output: 6
