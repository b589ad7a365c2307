<%@ language="VBScript" %><% Dim i, t : t = "" : For i = 1 To 10000 : t = t & "x" : Next : Response.Write Len(t) %>
