out.Write Eval("F()")

'== expected
' prelude: page_variables.vbs
' stack: small
' hr: S_OK
' errors: none
' output: ABC
