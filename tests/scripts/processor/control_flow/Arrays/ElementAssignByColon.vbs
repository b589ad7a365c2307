Dim a(1)
a(1) := 9
out.Write a(1)
'== expected
' hr: S_OK
' output: 9
