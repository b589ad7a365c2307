Class Walker
Public Name, Other, Trail
Function Walk(n)
Dim mine
mine = Name & n
Trail = Trail & mine & " "
If n <= 0 Then
Walk = mine
Exit Function
End If
Walk = Other.Walk(n - 1) & "<" & mine
End Function
Function Self(n)
If n = 0 Then Set Self = Me Else Set Self = Me.Self(n - 1)
End Function
End Class
Dim a, b
Set a = New Walker
Set b = New Walker
a.Name = "a" : b.Name = "b"
Set a.Other = b : Set b.Other = a
out.Write a.Walk(4)
out.Write a.Trail & "|" & b.Trail
If a.Self(3) Is a Then out.Write "self"
Set a.Other = Nothing : Set b.Other = Nothing
'== expected
' why: a method that calls a method of another object that calls back into the first keeps each call's locals and each object's members apart.
' hr: S_OK
' output: a0<b1<a2<b3<a4,a4 a2 a0 |b3 b1 ,self
