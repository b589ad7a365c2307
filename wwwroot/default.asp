<%@ language="VBScript" %>
<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>Halvern ASP</title>
  <link rel="stylesheet" href="/site.css">
</head>
<body>
  <h1>Hello from classic ASP</h1>
  <p>The time on the server is <%= Now() %>.</p>
  <p>You asked for <code><%= Server.HTMLEncode(Request.ServerVariables("URL")) %></code>.</p>
</body>
</html>
