Sub G(n)
Dim a
a = n + 1
G a
End Sub
G 1

'== expected
' fast paths: same both ways, fused
