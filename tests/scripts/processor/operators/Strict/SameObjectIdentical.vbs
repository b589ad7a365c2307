Set a = out : Set b = out
c = a === b : d = a Is b
out.Write c, d
'== expected
' hr: S_OK
' output: True True
