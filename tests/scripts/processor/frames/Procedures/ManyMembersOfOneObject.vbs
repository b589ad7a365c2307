Class C
Public a, b, c, d, e, f, g
Function Sum()
Sum = a + b + c + d + e + f + g
End Function
End Class
Set o = New C
o.a = 1 : o.b = 2 : o.c = 3 : o.d = 4 : o.e = 5 : o.f = 6 : o.g = 7
Set p = New C
p.g = 70 : p.f = 60 : p.e = 50 : p.d = 40 : p.c = 30 : p.b = 20 : p.a = 10
out.Write o.Sum(), p.Sum(), o.g & p.a & o.A & p.G
'== expected
' hr: S_OK
' output: 28 280 710170
