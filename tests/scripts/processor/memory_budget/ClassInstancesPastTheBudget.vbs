Class Node
  Public Kid, Name
End Class
On Error Resume Next
Set c = Nothing
For i = 1 To 20000
  Set n = New Node
  If Err.Number <> 0 Then Exit For
  Set n.Kid = c
  Set c = n
Next
e1 = Err.Number
stopped = i < 20000
Err.Clear
made = i - 16
Set n = Nothing
Set c = Nothing
For i = 1 To made
  Set n = New Node
  Set n.Kid = c
  Set c = n
Next
out.Write e1 & "|" & stopped & "|" & Err.Number & "|" & TypeName(c.Kid)
Set n = Nothing
Set c = Nothing
i = Empty
made = Empty

'== expected
' why: script class instances count against the run's budget: New past it fails with error 7, and a chain of them released gives its room back, so nearly as many can be made again
' memory budget: 2097152
' fast paths: same both ways
' output: 7|True|0|Node
