Class Calc
Private m
Public Function Twice(ByVal n)
n = n * 2
Twice = n
End Function
Public Property Let Size(ByVal v)
m = v
v = 0
End Property
Public Property Get Size
Size = m
End Property
End Class
Set c = New Calc
k = 4
out.Write c.Twice(k) & "," & k
c.Size = k
out.Write "," & c.Size & k

'== expected
' why: ByVal parameters receive a copy; ByRef (the default) the caller's variable.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 8,4,44
