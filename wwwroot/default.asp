<%@ language="VBScript" %>
<% pageTitle = "Home" %>
<!--#include file="includes/header.inc"-->
    <h1>Hello from classic ASP</h1>
    <p>The time on the server is <%= Now() %>.</p>
    <p>You asked for <code><%= Server.HTMLEncode(CStr(Request.ServerVariables("URL"))) %></code>.</p>
    <p>The application started at <%= Server.HTMLEncode(CStr(Application("started"))) %>
      (started <%= Application("starts") %> time(s) since the server came up).</p>
<!--#include file="includes/footer.inc"-->
