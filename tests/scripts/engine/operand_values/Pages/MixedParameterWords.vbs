Sub Mix(ByVal a, b, ByRef c)
a = a & "!" : b = b & "!" : c = c & "!"
End Sub
x = "x" : y = "y" : z = "z"
Mix x, y, z
out.Write x & y & z

'== expected
' why: ByVal parameters receive a copy; ByRef (the default) the caller's variable.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: xy!z!
