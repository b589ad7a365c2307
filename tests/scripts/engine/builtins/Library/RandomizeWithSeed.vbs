Randomize 5
out.Write Rnd()

'== expected
' hr: S_OK
' errors: none
' output: 0.038494610807679
