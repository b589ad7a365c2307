Dim h, r
h = "<table>"
For r = 1 To 50
h = h & "<tr><td>" & r & "</td><td>" & r * r & "</td></tr>"
Next
h = h & "</table>"
out.Write Len(h), Right(h, 30)

'== expected
' fast paths: same both ways, fused
