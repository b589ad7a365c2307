Set x = src.Obj
out.Write x("k")
'== expected
' items: src
' output: boxed:k
' errors: none
