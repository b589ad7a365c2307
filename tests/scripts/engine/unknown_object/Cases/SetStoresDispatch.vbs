Set o = src.Obj
out.Write IsObject(o) & "|" & o.Value
'== expected
' items: src
' output: True|boxed
' errors: none
