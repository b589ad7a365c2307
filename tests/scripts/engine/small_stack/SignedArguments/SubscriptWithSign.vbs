Dim a(3)
a(1) = "one"
out.Write a(-1 + 2)

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: one
