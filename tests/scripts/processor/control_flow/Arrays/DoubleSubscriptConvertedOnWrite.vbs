Dim a(2)
a(1.0) = 5
out.Write a(1)
'== expected
' hr: S_OK
' output: 5
