Class C
 Public v
 Function Twice()
  Twice = Eval("v * 2")
 End Function
End Class
Set c = New C
c.v = 21
out.Write c.Twice()

'== expected
' hr: S_OK
' errors: none
' output: 42
