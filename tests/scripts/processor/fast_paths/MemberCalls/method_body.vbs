Class Item
  Public Name, Price
  Public Function Html()
    Html = "<li>" & out.Item(Name) & ": " & FormatNumber(Price, 2) & "</li>" & vbLf
  End Function
End Class
Dim it, s
Set it = New Item
it.Name = 3
it.Price = 2.5
s = it.Html()
out.Write s

'== expected
' why: A method's body reading its own members calls the named item and a built-in in one computed step.
' fast paths: same both ways, members
' output: "<li>30: 2.50</li>\n"
