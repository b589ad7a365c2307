Dim a()
ReDim a(5)
a(0) = "x"
a(2) = "z"
a(5) = "q"
ReDim Preserve a(2)
out.Write a(0) & a(2)

'== expected
' hr: S_OK
' errors: none
' output: xz
