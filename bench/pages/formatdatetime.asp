<%@ language="VBScript" LCID=1033 %><%
Dim i, d, s : s = ""
For i = 0 To 9999
  d = DateAdd("s", i * 86413, #1/1/2024 12:00:01 AM#)
  s = s & FormatDateTime(d, vbLongDate) & " " & FormatDateTime(d, vbLongTime) & vbLf
Next
Response.Write Len(s) & " " & Right(s, 60)
%>
