<%@ language="VBScript" %><%
Class Item
  Public Name, Price
  Public Function Html()
    Html = "<li>" & Server.HTMLEncode(Name) & ": " & FormatNumber(Price, 2) & "</li>" & vbLf
  End Function
End Class
Dim items(999), i, s
For i = 0 To 999
  Set items(i) = New Item
  items(i).Name = "Item <" & i & "> & co"
  items(i).Price = i * 1.25
Next
s = ""
For i = 0 To 999
  s = s & items(i).Html()
Next
Response.Write "<ul>" & vbLf & s & "</ul>"
%>
