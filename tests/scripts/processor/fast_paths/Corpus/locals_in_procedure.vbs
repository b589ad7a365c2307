Function Sum(n)
Dim k, t
t = 0
For k = 1 To n
t = t + k
Next
Sum = t
End Function
out.Write Sum(10)

'== expected
' fast paths: same both ways, fused
