Function Fib(n)
If n < 2 Then
Fib = n
Else
Fib = Fib(n - 1) + Fib(n - 2)
End If
End Function
Dim a, b, c, v
v = 12
a = Fib(20)
b = Fib(1)
c = Fib(v)
out.Write a, b, c, Fib(0) + 1

'== expected
' fast paths: same both ways, fused
