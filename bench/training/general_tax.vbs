Function Tax(price, qty)
 Dim total
 total = price * qty
 If total > 1000 Then
  total = total * 0.9
 Else
  total = total + 1
 End If
 Tax = total
End Function
Dim i, t
t = 0
For i = 1 To 100000
 t = t + Tax(i * 0.5, 3)
Next
