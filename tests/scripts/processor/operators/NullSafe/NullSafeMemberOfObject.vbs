Set y = out
z = y?.Count
out.Write z
'== expected
' hr: S_OK
' output: 3
