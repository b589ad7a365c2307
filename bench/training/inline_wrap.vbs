Dim i, s, tag, text, r
For i = 1 To 100000
 tag = "b"
 text = "x"
 r = "<" & tag & ">"
 r = r & text
 r = r & "</" & tag & ">"
 s = r
Next
