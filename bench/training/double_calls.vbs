Function AddTax(p, r)
 AddTax = p * (1 + r)
End Function
Dim i, t
t = 0
For i = 1 To 100000
 t = t + AddTax(i * 0.5, 0.2)
Next
