Function Wrap(tag, text)
 Dim r
 r = "<" & tag & ">"
 r = r & text
 r = r & "</" & tag & ">"
 Wrap = r
End Function
Dim i, s
For i = 1 To 100000
 s = Wrap("b", "x")
Next
