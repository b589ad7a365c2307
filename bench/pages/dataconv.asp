<%@ language="VBScript" %><%
Dim conn, rs, n, price, qty, amount, total, rowClass
Set conn = Server.CreateObject("KELDB.Connection")
conn.Open "Driver=SQLite3;Database=@SHOP_DB@"
Set rs = conn.Execute("SELECT id, name, price, qty FROM items ORDER BY id")
n = 0
total = 0
Response.Write "<table>" & vbLf
Do While Not rs.EOF
  n = n + 1
  price = CDbl(rs("price").Value)
  qty = CLng(rs("qty").Value)
  amount = price * qty
  total = total + amount
  If n Mod 2 = 0 Then rowClass = "even" Else rowClass = "odd"
  Response.Write "<tr class=""" & rowClass & """><td>" & rs("id").Value & "</td><td>" & _
    Server.HTMLEncode(rs("name").Value) & "</td><td>" & FormatNumber(price, 2) & "</td><td>" & qty & _
    "</td><td>" & FormatNumber(amount, 2) & "</td></tr>" & vbLf
  rs.MoveNext
Loop
rs.Close
conn.Close
Response.Write "<tr><td colspan=""4"">" & n & " items</td><td>" & FormatNumber(total, 2) & "</td></tr>" & vbLf & _
  "</table>"
%>
