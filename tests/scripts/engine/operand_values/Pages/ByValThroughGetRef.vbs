Function Inc(ByVal n)
n = n + 1
Inc = n
End Function
Set f = GetRef("Inc")
k = 1
out.Write f(k) & "," & k

'== expected
' why: ByVal parameters receive a copy; ByRef (the default) the caller's variable.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 2,1
