For i = 1 To 64
 a = Array(a)
Next
Dim t(0)
t(0) = a
a = Empty
Erase t
out.Write "freed"

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: freed
