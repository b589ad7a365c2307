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
' why: A frame left by one call and taken by the next starts from the procedure's initial values: no local, parameter or array element of the earlier call shows through, omitted and missing arguments included.
' hr: S_OK
' output: -1 2,-1 2,5 6
