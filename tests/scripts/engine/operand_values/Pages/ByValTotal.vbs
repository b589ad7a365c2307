Function Total(ByVal a, ByVal b)
Total = a + b
End Function
out.Write Total(2, 3)

'== expected
' why: ByVal parameters receive a copy; ByRef (the default) the caller's variable.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 5
