<%@ language="VBScript" %><%
Dim block, list, re, addr, valid, text, k, dates
block = "ann.lee@example.org,bob_99@mail.example.com,carol+news@shop.example.net,dave@@example.org," & _
        "Eve.Stone@Example.ORG,frank@localhost,grace-h@uni.example.edu,heidi@example..org,ivan@example.io,judy@x.co,"
list = Replace(Space(1000), " ", block)
Set re = New RegExp
re.Pattern = "^[\w.+-]+@[\w-]+(\.[\w-]+)+$"
re.IgnoreCase = True
valid = 0
For Each addr In Split(Left(list, Len(list) - 1), ",")
  If re.Test(addr) Then valid = valid + 1
Next
text = "Order 1234 shipped on 2024-03-15 to ann@example.org; call 555-0100 before 2024-04-01. "
For k = 1 To 14 : text = text & text : Next
Set dates = New RegExp
dates.Pattern = "(\d{4})-(\d{2})-(\d{2})"
dates.Global = True
text = dates.Replace(text, "$3/$2/$1")
Response.Write valid & " " & Len(text) & " " & Mid(text, 1, 90)
%>
