Dim a()
ReDim a(1, 2)
a(1, 2) = 7
out.Write a(1, 2)

'== expected
' hr: S_OK
' errors: none
' output: 7
