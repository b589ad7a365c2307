Class Pt
 Public x, y
 Public Function Total()
  Dim s
  s = x + y
  Total = s * 2
 End Function
End Class
Dim i, o, t
t = 0
For i = 1 To 20000
 Set o = New Pt
 o.x = i
 o.y = 2
 t = t + o.Total()
Next
Set o = Nothing
