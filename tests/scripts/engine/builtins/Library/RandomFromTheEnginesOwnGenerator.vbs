out.Write Rnd(0)

'== expected
' hr: S_OK
' errors: none
' output: 0.786820954867802
