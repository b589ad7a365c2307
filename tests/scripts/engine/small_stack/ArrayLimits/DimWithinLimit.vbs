Dim a(15, 1023)
out.Write UBound(a, 1) & UBound(a, 2)

'== expected
' why: Dim bounds are literal: an array beyond the limit ends the run where the Dim stands.
' stack: small
' hr: S_OK
' errors: none
' output: 151023
