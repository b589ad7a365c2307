Class Acc
 Private n, sum, last
 Private Sub Class_Initialize()
  n = 0
  sum = 0
 End Sub
 Public Sub Add(v)
  n = n + 1
  sum = sum + v
  last = v
 End Sub
 Public Function Result()
  Result = sum + n + last
 End Function
End Class
Dim a, i, t
Set a = New Acc
For i = 1 To 100000
 a.Add i * 0.5
Next
t = a.Result()
