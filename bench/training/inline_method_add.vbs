Dim n, sum, last, i, t, v
n = 0
sum = 0
For i = 1 To 100000
 v = i * 0.5
 n = n + 1
 sum = sum + v
 last = v
Next
t = sum + n + last
