Dim a(2)
a("2") = 7
out.Write a(2)
'== expected
' hr: S_OK
' output: 7
