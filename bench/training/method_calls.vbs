Class Counter
 Public n
 Sub Add(k)
  n = n + k
 End Sub
End Class
Set c = New Counter
c.n = 0
For i = 1 To 100000
 c.Add 1
Next
