Function F(v)
Dim a(2)
out.Write IsEmpty(a(0)), UBound(a)
a(0) = v
F = a(0)
End Function
x = F(5)
y = F(6)
out.Write x, y
'== expected
' hr: S_OK
' output: True 2,True 2,5 6
