Dim i, t, price, qty, total
t = 0
For i = 1 To 100000
 price = i * 0.5
 qty = 3
 total = price * qty
 If total > 1000 Then
  total = total * 0.9
 Else
  total = total + 1
 End If
 t = t + total
Next
