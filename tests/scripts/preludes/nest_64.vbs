For i = 1 To 64
 a = Array(a)
Next
