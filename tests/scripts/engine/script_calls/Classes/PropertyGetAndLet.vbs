Class Temp
 Private c
 Property Get F()
  F = c * 9 / 5 + 32
 End Property
 Property Let Celsius(v)
  c = v
 End Property
End Class
Set t = New Temp
t.Celsius = 100
out.Write t.F

'== expected
' hr: S_OK
' errors: none
' output: 212
