Class Log
 Public t
 Sub Add(k)
  t = k
 End Sub
End Class
Dim c, i
Set c = New Log
For i = 1 To 100000
 c.Add "x"
Next
