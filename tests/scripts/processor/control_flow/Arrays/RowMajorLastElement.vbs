Dim a(2, 3)
a(2, 3) = "last" : a(0, 1) = "second"
out.Write a(2, 3), a(0, 1)
'== expected
' hr: S_OK
' output: last second
