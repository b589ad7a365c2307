Class N
 Public Kid
End Class
Dim head
Sub Build()
 Set head = New N
 Set c = head
 For i = 2 To 20000
  Set n = New N
  Set c.Kid = n
  Set c = n
 Next
End Sub
Sub Drop()
 Set head = Nothing
End Sub
Build
Drop
