Class Box
Public v
Sub Swap(ByRef x, ByRef y)
Dim t
t = x : x = y : y = t
End Sub
Function Grow(ByRef s, ByVal k)
s = s & "+"
k = k & "-"
Grow = k
End Function
End Class
Sub Twice(ByRef n)
n = n * 2
End Sub
Function Again(ByRef n)
Twice n
Again = n
End Function
Dim b, p, q, s, k, r, n
Set b = New Box
p = "p" : q = "q"
b.Swap p, q
out.Write p & q
s = "s" : k = "k"
r = b.Grow(s, k)
out.Write s, k, r
b.v = 5
b.Swap b.v, p
out.Write b.v, p
n = 3
out.Write Again(n), n
'== expected
' why: ByRef parameters change the caller's variables, also when passed on to a second call; ByVal ones and a member read are copies.
' hr: S_OK
' output: qp,s+ k k-,5 5,6 6
