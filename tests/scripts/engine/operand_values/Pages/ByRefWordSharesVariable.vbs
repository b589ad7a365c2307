Sub Bump(ByRef n)
n = n + 1
End Sub
k = 1
Bump k
Bump(k)
out.Write k

'== expected
' why: ByVal parameters receive a copy; ByRef (the default) the caller's variable.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 3
