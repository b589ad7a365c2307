Class Item
 Public Name
 Public Function Html()
  Html = "<b>" & Name & "</b>"
 End Function
End Class
Dim o, i, s
Set o = New Item
o.Name = "x"
For i = 1 To 100000
 s = o.Html()
Next
