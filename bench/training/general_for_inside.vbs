Function Steps(x)
 Dim k, s
 s = 0
 For k = 1 To 3
  s = s + x * k
 Next
 Steps = s
End Function
Dim i, t
t = 0
For i = 1 To 100000
 t = t + Steps(i * 0.5)
Next
