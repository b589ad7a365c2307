out.Write src.Obj.Twice(4)
'== expected
' items: src
' output: 8
' errors: none
