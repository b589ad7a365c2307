a = Split("a,b,,c", ",")
out.Write UBound(a) & ":" & Join(a, "+")

'== expected
' hr: S_OK
' errors: none
' output: 3:a+b++c
