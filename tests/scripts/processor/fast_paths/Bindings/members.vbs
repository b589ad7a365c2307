Class Box
Public n, other
Public Function Show()
Dim t
t = "[" & n
If IsObject(other) Then t = t & other.Show()
Show = t & "]" & n * 2
End Function
Public Sub Bump(by)
n = n + by
n = n & ""
End Sub
End Class
Dim a, b, total
Function Sum(k)
total = total + k
Sum = total & "/" & k
End Function
Set a = New Box
Set b = New Box
a.n = 1
b.n = 5
Set a.other = b
out.Write a.Show()
a.Bump 2
b.Bump 3
out.Write a.Show(), TypeName(a.n)
total = 10
out.Write Sum(1), Sum(2)

'== expected
' why: A method reads its own object's variables, not those of the object whose method called it; a page-level procedure reads the page's variables.
' fast paths: same both ways, fused
' output: [1[5]10]2,[3[8]16]6 String,11/1 13/2
