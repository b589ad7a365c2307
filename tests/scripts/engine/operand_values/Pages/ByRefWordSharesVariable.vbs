Sub Bump(ByRef n)
n = n + 1
End Sub
k = 1
Bump k
Bump(k)
out.Write k

'== expected
' why: A ByRef parameter (the default) is the caller's variable; an argument in its own parentheses (`Bump(k)` as a statement) is passed by value.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 2
