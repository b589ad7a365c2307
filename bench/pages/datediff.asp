<%@ language="VBScript" LCID=1033 %><%
Dim base, i, t : base = #1/1/1990# : t = 0
For i = 0 To 9999 : t = t + DateDiff("d", base, DateSerial(2000, 1, 1 + i * 3)) : Next
Response.Write t
%>
