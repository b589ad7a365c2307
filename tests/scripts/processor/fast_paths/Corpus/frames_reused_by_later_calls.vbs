Function F(n, m)
Dim a(1), t
t = t & n
a(0) = a(0) + n
If n > 0 Then F = F(n - 1) + a(0) Else F = TypeName(m)
End Function
Dim i, s
For i = 1 To 3
s = s & F(i, i) & F(i + 2) & ";"
Next
out.Write s

'== expected
' fast paths: same both ways, fused
