<%@ language="VBScript" %>
<%
pageTitle = "Session counter"
Session("count") = CLng(Session("count")) + 1
%>
<!--#include file="includes/header.inc"-->
    <h1>Session counter</h1>
    <p>You have loaded this page <span id="count"><%= Session("count") %></span> time(s) in this session,
      which started at <%= Server.HTMLEncode(CStr(Session("started"))) %>.</p>
    <p>Reload the page to count up; a browser without the session cookie starts again at 1.</p>
<!--#include file="includes/footer.inc"-->
