Function Gcd(a, b)
If b = 0 Then
Gcd = a
Else
Gcd = Gcd(b, a Mod b)
End If
End Function
Function Steps(n, k)
If n = 1 Then
Steps = k
ElseIf n Mod 2 = 0 Then
If n > 1000 Then
Steps = Steps(n \ 2, k + 100)
Else
Steps = Steps(n \ 2, k + 1)
End If
Else
Steps = Steps(3 * n + 1, k + 1)
End If
End Function
Class Acc
Public total
Function Add(v, w)
If v > w Then
If v - w > 10 Then
total = total + 100
Else
total = total + v - w
End If
Add = 1
ElseIf v = w Then
Add = 0
Else
total = total - 1
Add = 2
End If
End Function
End Class
Dim a, i, s
Set a = New Acc
a.total = 0
For i = 1 To 30
s = s + a.Add(i, 15) + a.Add(15, i)
Next
out.Write Gcd(1071, 462), Steps(27, 0), Steps(7, 0), s, a.total

'== expected
' why: nested and chained branches of functions and methods that may run natively jump where the entries go.
' output: "21 2190 16 87 981"
' fast paths: same both ways, fused
