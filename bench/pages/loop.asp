<%@ language="VBScript" %><% Dim i, s : s = 0 : For i = 1 To 100000 : s = s + i : Next : Response.Write s %>
