For i = 1 To 64
 a = Array(a)
Next
out.Write UBound(a(0)(0)(0))

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 0
