Class Shop
Public Function Line(p, q)
Dim a, b(1), c, d(2), e
Line = TypeName(a) & TypeName(b) & UBound(b) & TypeName(c) & UBound(d) & TypeName(e) & "/" & q & p & b(1) & d(2)
a = 1 : b(1) = 2 : c = 3 : d(2) = 4 : e = 5
End Function
Public Function Bare()
Bare = IsEmpty(Bare)
End Function
End Class
Function Deep(n)
Dim x(0), y
If IsEmpty(y) And IsEmpty(x(0)) Then x(0) = n : y = n
If n > 0 Then Deep = Deep(n - 1) & x(0) & y Else Deep = "."
End Function
Dim o, s, i
Set o = New Shop
For i = 1 To 3
s = s & o.Line(i, i * 2) & o.Bare() & Deep(i) & ";"
Next
out.Write s

'== expected
' why: Each call's frame starts from the procedure's own slots, whichever frame (larger or smaller) the call before left spare: locals around local arrays start Empty, each array is a fresh copy, and the parameters land in their own slots.
' fast paths: same both ways, members
' output: "EmptyVariant()1Empty2Empty/21True.11;EmptyVariant()1Empty2Empty/42True.1122;EmptyVariant()1Empty2Empty/63True.112233;"
