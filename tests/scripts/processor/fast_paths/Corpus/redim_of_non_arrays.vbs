Dim a, i
ReDim a(3)
For i = 0 To 3
a(i) = i * i
Next
x = 5
ReDim x(1)
ReDim y(2)
out.Write a(3), UBound(x), UBound(y)

'== expected
' fast paths: same both ways, fused
