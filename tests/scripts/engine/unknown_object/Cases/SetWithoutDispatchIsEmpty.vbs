Set o = src.Plain
If IsEmpty(o) Then out.Write "empty"
'== expected
' items: src
' output: empty
' errors: none
