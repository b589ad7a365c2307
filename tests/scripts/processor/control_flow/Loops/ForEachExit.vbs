Dim a(3)
For Each v In a
n = n + 1
Exit For
Next
out.Write n
'== expected
' hr: S_OK
' output: 1
