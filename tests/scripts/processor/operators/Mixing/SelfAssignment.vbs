x = "keep" : x = x
out.Write x
'== expected
' hr: S_OK
' output: keep
