z = y?.Name
b = y Is Nothing
out.Write z & "|", b
'== expected
' hr: S_OK
' output: | False
