Class Counter
Public n
Sub Add(k, m)
n = n + k * m
End Sub
Sub Twice(k)
Add k, 2
End Sub
End Class
Class Other
Public n
Sub Add(k, m)
out.Write "other"
End Sub
End Class
Set c = New Counter
c.n = 0
For i = 1 To 5
c.Add i, 3
c.Twice i
Next
out.Write c.n
Set c = New Other
c.Add 1, 2
Set c = Nothing
On Error Resume Next
c.Add 1, 2
out.Write Err.Number
Err.Clear
Set c = New Counter
c.n = 1
c.Missing 1
out.Write Err.Number, c.n
Err.Clear
c.Add 1
out.Write Err.Number, c.n
Err.Clear
c.Add "2", 1
out.Write c.n

'== expected
' fast paths: same both ways, fused
