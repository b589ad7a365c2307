<%@ language="VBScript" %><%
Dim conn, rs, total, line
Set conn = Server.CreateObject("KELDB.Connection")
conn.Open "Driver=SQLite3;Database=@SHOP_DB@"
Set rs = conn.Execute("SELECT id, name, price, qty FROM items ORDER BY id")
total = 0
Response.Write "<table>" & vbLf
Do While Not rs.EOF
  line = rs("price").Value * rs("qty").Value
  total = total + line
  Response.Write "<tr><td>" & rs("id").Value & "</td><td>" & Server.HTMLEncode(rs("name").Value) & _
    "</td><td>" & FormatNumber(rs("price").Value, 2) & "</td><td>" & rs("qty").Value & _
    "</td><td>" & FormatNumber(line, 2) & "</td><td>" & FormatNumber(total, 2) & "</td></tr>" & vbLf
  rs.MoveNext
Loop
rs.Close
conn.Close
Response.Write "</table>"
%>
