Dim a()
n = 3
ReDim a(n + 1)
a(4) = 4
out.Write a(4)

'== expected
' hr: S_OK
' errors: none
' output: 4
