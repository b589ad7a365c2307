Class Holder
Public v
Sub Class_Terminate()
out.Write "gone"
End Sub
End Class
Sub Take(ByRef r, ByVal n)
r = n
n = r
out.Write r & "/" & n
End Sub
Dim a, b, c(1), h, t
a = "x"
b = a
b = b
out.Write a & b
a = vbLf
out.Write Len(a)
a = Null
b = a
out.Write TypeName(b)
a = Empty
b = a
out.Write TypeName(b)
Take b, 7
out.Write b
c(0) = 3
b = c
out.Write UBound(b)
Set h = New Holder
Set t = h
out.Write TypeName(t)
a = 2.5
h = a
out.Write TypeName(h)
t = Nothing

'== expected
' why: "X = a" copies the value as the assignment does: texts, Null, Empty, a folded constant, through a ByRef parameter; an array and a target holding an object (whose release may run Class_Terminate) take the entries' way.
' fast paths: same both ways, fused
' output: xx,1,Null,Empty,7/7,7,1,Holder,Double,gone
