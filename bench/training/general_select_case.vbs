Function Rate(code, x)
 Select Case code
  Case 0
   Rate = x * 0.1
  Case 1
   Rate = x * 0.2
  Case Else
   Rate = x * 0.3
 End Select
End Function
Dim i, t
t = 0
For i = 1 To 100000
 t = t + Rate(i Mod 3, i * 0.5)
Next
