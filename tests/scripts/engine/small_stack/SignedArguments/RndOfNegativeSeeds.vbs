c = Rnd(-1)
out.Write Round(c, 4)

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 0.0259
