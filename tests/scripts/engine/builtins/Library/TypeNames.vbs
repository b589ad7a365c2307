out.Write TypeName(1) & " " & TypeName("x") & " " & TypeName(Array())

'== expected
' hr: S_OK
' errors: none
' output: Integer String Variant()
