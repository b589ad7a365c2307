Function Twice(n)
Twice = n * 2
End Function
Function Sum3(a, b, c)
Sum3 = a + b + c
End Function
Function Halve(n)
Halve = n \ -1
End Function
Function Fact(n)
If n <= 1 Then
Fact = 1
Else
Fact = n * Fact(n - 1)
End If
End Function
Class Counter
Public total
Sub Add(n)
total = total + n
End Sub
End Class
Dim c, i, r
out.Write Twice(4611686018427387903), Twice(4611686018427387904), Twice(-4611686018427387905)
out.Write Sum3(9223372036854775806, 1, 0), Sum3(9223372036854775806, 1, 1), Sum3(-9223372036854775807, -1, -1)
out.Write Fact(20), Fact(21), Fact(25)
Set c = New Counter
c.total = 9223372036854775800
For i = 1 To 3
c.Add 3
Next
out.Write c.total
r = 0
For i = 1 To 70
r = Twice(r + 1)
Next
out.Write r
On Error Resume Next
r = "k"
r = Halve(-9223372036854775807 - 1)
out.Write r & "/" & Err.Number

'== expected
' why: Functions and methods of whole-number arithmetic give the double result past the 64-bit range, as the entries do, however deep they recurse.
' fast paths: same both ways, fused
' output: "9223372036854775806 9.22337203685478E+18 -9.22337203685478E+18,9223372036854775807 9.22337203685478E+18 -9.22337203685478E+18,2432902008176640000 5.10909421717094E+19 1.5511210043331E+25,9.22337203685478E+18,2.36118324143482E+21,k/6"
' err: number 6, description "Overflow"
