Function Grow(ByVal a)
a = a * 10
Grow = a
End Function
x = 4
out.Write Grow(x) & "," & x

'== expected
' why: ByVal parameters receive a copy; ByRef (the default) the caller's variable.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 40,4
