x = 4
out.Write Eval("x = 4") & ""

'== expected
' hr: S_OK
' errors: none
' output: True
