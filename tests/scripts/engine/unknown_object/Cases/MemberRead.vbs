out.Write src.Obj.Value
'== expected
' items: src
' output: boxed
' errors: none
