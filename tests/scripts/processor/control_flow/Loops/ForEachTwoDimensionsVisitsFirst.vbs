Dim a(1, 2)
n = 0
For Each v In a
n = n + 1
Next
out.Write n
'== expected
' hr: S_OK
' output: 2
