<%@ language="VBScript" LCID=1033 %><%
Dim i, s : s = ""
For i = 1 To 10000 : s = s & FormatCurrency(i * 12.34 - 50000) & "|" : Next
Response.Write Len(s) & " " & Left(s, 60) & " " & Right(s, 60)
%>
