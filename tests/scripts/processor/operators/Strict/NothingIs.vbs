a = Nothing
c = a Is Nothing : d = x Is Nothing
out.Write c, d
'== expected
' hr: S_OK
' output: True False
