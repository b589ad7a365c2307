<%@ language="VBScript" %><%
Const B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
Dim src, i, n, b1, b2, b3, encoded
src = ""
For i = 0 To 10239 : src = src & Chr(32 + (i * 7) Mod 95) : Next
n = Len(src)
encoded = ""
For i = 1 To n Step 3
  b1 = Asc(Mid(src, i, 1))
  If i + 1 <= n Then b2 = Asc(Mid(src, i + 1, 1)) Else b2 = 0
  If i + 2 <= n Then b3 = Asc(Mid(src, i + 2, 1)) Else b3 = 0
  encoded = encoded & Mid(B64, b1 \ 4 + 1, 1) & Mid(B64, (b1 And 3) * 16 + b2 \ 16 + 1, 1)
  If i + 1 <= n Then encoded = encoded & Mid(B64, (b2 And 15) * 4 + b3 \ 64 + 1, 1) Else encoded = encoded & "="
  If i + 2 <= n Then encoded = encoded & Mid(B64, (b3 And 63) + 1, 1) Else encoded = encoded & "="
Next
Response.Write encoded
%>
