x = src.Plain
out.Write "a"
out.Write x.Value
'== expected
' items: src
' output: a
' error: description "No object"
