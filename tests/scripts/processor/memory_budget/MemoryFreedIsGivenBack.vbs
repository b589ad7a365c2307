On Error Resume Next
For i = 1 To 100
  s = Space(250000)
Next
e1 = Err.Number
s = ""
Dim p(20)
For i = 0 To 20
  p(i) = Space(100000)
  If Err.Number <> 0 Then Exit For
Next
e2 = Err.Number
stopped = i < 20
Err.Clear
For i = 0 To 20
  p(i) = ""
Next
t = Space(500000)
out.Write e1 & "|" & e2 & "|" & stopped & "|" & Err.Number & "|" & Len(t)
t = ""
i = 0

'== expected
' why: a text replaced gives its bytes back: 100 MB made one after another fit a 4 MiB budget, and the room an array's texts took comes back when they are replaced
' memory budget: 4194304
' fast paths: same both ways
' output: 0|7|True|0|500000
