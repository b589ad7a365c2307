Dim t(0)
t(0) = a
a = Empty
t = Empty
out.Write "freed"

'== expected
' prelude: nest_64.vbs
' stack: small
' hr: S_OK
' errors: none
' output: freed
