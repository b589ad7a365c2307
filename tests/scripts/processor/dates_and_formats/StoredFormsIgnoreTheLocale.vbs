Option JSON
Dim j, d
SetLocale 1031
d = 2.5
j = { "price": 1.5, "tags": [0.25, 3] }
j("total") = d
out.Write j & " " & d
'== expected
' why: JSON written from a page under a decimal-comma locale keeps the server's own number forms, while the page's own text of a number has its comma
' fast paths: same both ways
' output: {"price":1.5,"tags":[0.25,3],"total":2.5} 2,5
