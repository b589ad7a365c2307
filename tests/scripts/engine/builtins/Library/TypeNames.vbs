out.Write TypeName(1) & " " & TypeName("x") & " " & TypeName(Array())

'== expected
' hr: S_OK
' errors: none
' output: Longlong String Variant()
