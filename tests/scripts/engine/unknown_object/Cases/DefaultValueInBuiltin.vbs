x = src.Obj
out.Write UCase(x)
'== expected
' items: src
' output: BOXED
' errors: none
