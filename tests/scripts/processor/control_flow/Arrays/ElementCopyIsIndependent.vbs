Dim a(1)
x = "v"
a(0) = x
x = "w"
out.Write a(0)
'== expected
' hr: S_OK
' output: v
