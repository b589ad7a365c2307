Sub AddTo(ByRef total, v)
 Dim w
 w = v * 2
 total = total + w
End Sub
Dim i, t
t = 0
For i = 1 To 100000
 AddTo t, i * 0.5
Next
