Function lim
lim = 3
End Function
n = 0
For i = 1 To lim
n = n + 1
Next
out.Write n
'== expected
' hr: S_OK
' output: 3
