Function Q(n)
Q = 10 \ n
End Function
Function N(a)
If a > 1 Then
N = a * 2
End If
End Function
On Error Resume Next
Dim x, y, z
x = Q(0)
out.Write Err.Number
Err.Clear
y = Q(2.5)
z = Q("5")
out.Write y, z, TypeName(N(0)), N(4), Q(Null)

'== expected
' fast paths: same both ways, fused
