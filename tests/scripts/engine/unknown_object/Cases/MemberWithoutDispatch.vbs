out.Write "a"
out.Write src.Plain.Value
'== expected
' items: src
' output: a
' error: description "Object required"
