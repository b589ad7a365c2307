Class Foo
 Private Sub Class_Initialize()
  out.Write "["
 End Sub
 Private Sub Class_Terminate()
  out.Write "]"
 End Sub
End Class
Set o = New Foo
out.Write "x"
Set o = Nothing
out.Write "y"

'== expected
' hr: S_OK
' errors: none
' output: [x]y
