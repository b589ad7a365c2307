Function Tax(price, qty)
 Dim rate
 If price > 300 Then
  rate = 0.9
 Else
  rate = 1
 End If
 rate = rate * qty
 Tax = price * rate
End Function
Dim i, t
t = 0
For i = 1 To 100000
 t = t + Tax(i * 0.5, 3)
Next
