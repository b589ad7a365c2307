Dim total
Function Add(k)
 total = total + k
 Add = total
End Function
total = 0.5
For i = 1 To 100000
 x = Add(1)
Next
