Function IsEven(n)
If n = 0 Then
IsEven = 1
Else
IsEven = IsOdd(n - 1)
End If
End Function
Function IsOdd(n)
If n = 0 Then
IsOdd = 0
Else
IsOdd = IsEven(n - 1)
End If
End Function
out.Write IsEven(10), IsOdd(7), IsEven(7)

'== expected
' fast paths: same both ways, fused
