x = src.Plain
out.Write "a"
For Each n In x
out.Write n
Next
'== expected
' items: src
' output: a
' error: description "Object error"
