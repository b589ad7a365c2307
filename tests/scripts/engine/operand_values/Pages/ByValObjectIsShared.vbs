Class Box
Public v
End Class
Sub Put(ByVal b)
b.v = 7
Set b = Nothing
End Sub
Set bx = New Box
Put bx
out.Write bx.v & IsObject(bx)

'== expected
' why: ByVal parameters receive a copy; ByRef (the default) the caller's variable.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 7True
