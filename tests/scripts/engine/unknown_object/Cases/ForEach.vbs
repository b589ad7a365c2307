Set x = src.Obj
For Each n In x
out.Write n
Next
'== expected
' items: src
' output: 123
' errors: none
