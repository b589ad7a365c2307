<%@ language="VBScript" %><% Dim i : For i = 1 To 10 : Response.Write Server.HTMLEncode(CStr(Request.QueryString("q" & i))) & "<br>" : Next %>
