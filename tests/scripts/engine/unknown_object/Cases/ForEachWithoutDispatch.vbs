out.Write "a"
For Each n In src.Plain
out.Write n
Next
'== expected
' items: src
' output: a
' error: number 451, description "Object not a collection"
