Dim a()
ReDim a(5)
a(5) = "last"
out.Write a(5)

'== expected
' hr: S_OK
' errors: none
' output: last
