Class Counter
Public n, total, label
Sub Add(k)
n = n + k
total = total + n * 2
End Sub
Function Scaled(f)
Scaled = Twice(n) * f
End Function
Function Twice(v)
Twice = v + v
End Function
Function Down(d)
If d < 1 Then
Down = n
Else
Down = Down(d - 1) + 1
End If
End Function
Sub Bad(z)
n = n \ z
End Sub
End Class
Dim c, i, r
Set c = New Counter
c.n = 0 : c.total = 0
For i = 1 To 20
c.Add i
Next
out.Write c.n, c.total, c.Scaled(3), c.Down(5)
On Error Resume Next
c.Bad 0
out.Write Err.Number, c.n
Err.Clear
c.n = "7"
c.Add 1
out.Write c.n, TypeName(c.n)
c.label = "x"
c.n = 3
c.Add 2.5
out.Write c.n
r = c.Add(1)
out.Write TypeName(r), c.n

'== expected
' fast paths: same both ways, fused
