out.Write Eval("1 + 2")

'== expected
' hr: S_OK
' errors: none
' output: 3
