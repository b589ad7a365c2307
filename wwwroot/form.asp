<%@ language="VBScript" %>
<%
pageTitle = "Form"
text = CStr(Request.Form("text"))
%>
<!--#include file="includes/header.inc"-->
    <h1>A form that posts to itself</h1>
    <form method="post" action="/form.asp">
      <label>Say something <input name="text" value="<%= Server.HTMLEncode(text) %>"></label>
      <button type="submit">Send</button>
    </form>
<% If CStr(Request.ServerVariables("REQUEST_METHOD")) = "POST" Then %>
    <p>You said: <strong id="echo"><%= Server.HTMLEncode(text) %></strong></p>
<% End If %>
<!--#include file="includes/footer.inc"-->
