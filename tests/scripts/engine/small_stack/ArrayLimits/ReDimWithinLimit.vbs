Dim a()
ReDim a(1023, 1023)
out.Write UBound(a, 2)

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 1023
