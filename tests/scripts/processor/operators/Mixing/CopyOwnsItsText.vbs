x = "a" : y = x : x = "b"
out.Write y
'== expected
' hr: S_OK
' output: a
