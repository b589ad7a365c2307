<%@ language="VBScript" %>
<% pageTitle = "Script error" %>
<!--#include file="includes/header.inc"-->
    <h1>A page whose include fails</h1>
<!--#include file="includes/broken.inc"-->
<!--#include file="includes/footer.inc"-->
