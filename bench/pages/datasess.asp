<%@ language="VBScript" %><%
Dim conn, rs, total, line, price, qty
If IsEmpty(Session("user")) Then Session("user") = "Ann & <co>"
Session("views") = Session("views") + 1
Set conn = Server.CreateObject("KELDB.Connection")
conn.Open "Driver=SQLite3;Database=@SHOP_DB@"
Set rs = conn.Execute("SELECT id, name, price, qty FROM items ORDER BY id")
total = 0
Response.Write "<p>" & Server.HTMLEncode(Session("user")) & "</p>" & vbLf & "<table>" & vbLf
Do While Not rs.EOF
  price = CDbl(rs("price").Value)
  qty = CLng(rs("qty").Value)
  line = price * qty
  total = total + line
  Response.Write "<tr><td>" & CLng(rs("id").Value) & "</td><td>" & Server.HTMLEncode(CStr(rs("name").Value)) & _
    "</td><td>" & FormatNumber(price, 2) & "</td><td>" & qty & _
    "</td><td>" & FormatNumber(line, 2) & "</td><td>" & FormatNumber(total, 2) & "</td></tr>" & vbLf
  rs.MoveNext
Loop
rs.Close
conn.Close
Session("total") = total
Response.Write "</table>"
%>
