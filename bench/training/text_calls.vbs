Function Tag(s)
 Tag = "<b>" & s & "</b>"
End Function
Dim i, s
For i = 1 To 100000
 s = Tag("x")
Next
