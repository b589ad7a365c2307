<%@ language="VBScript" %><% Session("hits") = Session("hits") + 1 : Session("user") = "ann" : Session("price") = 19.99
Response.Write Session("user") & " " & (Session("hits") > 0) & " " & Session("price") * 2 %>
