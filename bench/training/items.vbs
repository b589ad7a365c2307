Class Item
 Public Name, Price
 Public Function Html()
  Html = "x"
 End Function
End Class
Dim items(999), i, s, r
For r = 1 To 20
 For i = 0 To 999
  Set items(i) = New Item
  items(i).Name = "Item <" & i & "> & co"
  items(i).Price = i * 1.25
 Next
 For i = 0 To 999
  s = items(i).Html()
 Next
Next
