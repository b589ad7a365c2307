Class Box
Public v, items
Sub Bottom(ByRef x)
x = x & "+box"
End Sub
Sub Pass(ByRef x)
Middle x
Me.Bottom x
End Sub
Sub OwnMember()
Pass v
End Sub
End Class
Sub Bottom(ByRef x)
x = x & "+bottom"
End Sub
Sub Third(ByRef x)
Bottom x
End Sub
Sub Middle(x)
Third x
End Sub
Sub Top(ByRef x)
Middle x
End Sub
Sub CopyInTheMiddle(ByVal x)
Third x
out.Write "copy " & x
End Sub
Sub TopWithCopy(ByRef x)
CopyInTheMiddle x
End Sub
Sub MovesTheIndex(ByRef x)
i = 2
Top x
End Sub
Dim s, a(2), g(1, 1), i, b, t
s = "s"
Top s
out.Write "variable " & s
s = "s"
TopWithCopy s
out.Write "after copy " & s
a(1) = "e"
Top a(1)
out.Write "element " & a(0) & "|" & a(1) & "|" & a(2)
i = 0
a(0) = "f"
MovesTheIndex a(i)
out.Write "index moved " & a(0) & "|" & a(2) & "|" & i
g(1, 0) = "g"
Top g(1, 0)
out.Write "two dimensions " & g(1, 0) & "|" & g(0, 1)
Set b = New Box
b.v = "m"
Top b.v
out.Write "member " & b.v
b.OwnMember
out.Write "own member " & b.v
t = "t"
b.Pass t
out.Write "through method " & t
t = "t"
Top (t)
out.Write "bracketed " & t
Call Top(t)
out.Write "call " & t
'== expected
' why: a variable, an array element and an object's own variable passed ByRef reach the bottom of a chain of calls through procedures and methods, and the write comes back to the caller's own variable or element (the element at the subscripts it was passed with); a ByVal parameter, brackets around the argument or an object's member read from outside stop the write where they stand.
' hr: S_OK
' output: variable s+bottom,copy s+bottom,after copy s,element |e+bottom|,index moved f+bottom||2,two dimensions g+bottom|,member m,own member m+bottom+box,through method t+bottom+box,bracketed t,call t+bottom
' fast paths: same both ways, fused, direct
