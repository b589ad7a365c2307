Sub Fill(a)
a(0) = "changed"
End Sub
Dim arr(1)
arr(0) = "kept"
Fill arr
out.Write arr(0)

'== expected
' why: ByVal parameters receive a copy; ByRef (the default) the caller's variable.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: changed
