Function Row(name, n)
 Dim r
 r = "<tr><td>"
 r = r & name
 r = r & "</td><td>" & n
 r = r & "</td></tr>"
 Row = r
End Function
Dim i, s
For i = 1 To 100000
 s = Row("x", i)
Next
