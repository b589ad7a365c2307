Class Foo
 Public v
 Sub Class_Initialize()
  v = 7
  out.Write "i"
 End Sub
End Class
Set o = New Foo
out.Write o.v

'== expected
' hr: S_OK
' errors: none
' output: i7
