Set x = src.Obj
out.Write x.Value
'== expected
' items: src
' output: boxed
' errors: none
