<%@ language="VBScript" %><%
Class Product
  Public Name, Price, Qty
  Public Function Total()
    Dim t
    t = Price * Qty
    If t > 1000 Then t = t - 10
    Total = t
  End Function
End Class
Function Money(v)
  Dim s
  s = FormatNumber(v, 2)
  Money = "$" & s
End Function
Dim items(499), i, p
For i = 0 To 499
  Set p = New Product
  p.Name = "Item <" & i & ">"
  p.Price = i * 1.25
  p.Qty = (i Mod 7) + 1
  Set items(i) = p
Next
%><table>
<% For i = 0 To 499 %><tr class="r<%= i Mod 2 %>"><td><%= i + 1 %></td><td><%= Server.HTMLEncode(items(i).Name) %></td><td><%= Money(items(i).Price) %></td><td><%= items(i).Qty %></td><td><%= Money(items(i).Total()) %></td></tr>
<% Next %></table>
