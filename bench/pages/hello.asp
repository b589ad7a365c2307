<%@ language="VBScript" %><% Response.Write "Hello, world" %>
