Class A
Public x
End Class
Class B
Public p, q, r(2)
Private h
Function Show()
Show = TypeName(p) & TypeName(q) & UBound(r) & TypeName(r(1)) & TypeName(h)
h = 1
End Function
End Class
Dim o, i, s
For i = 1 To 4
Set o = New A
o.x = i
Set o = New B
s = s & o.Show() & ";"
o.q = "t" : o.p = i : o.r(1) = i
Set o = Nothing
Next
out.Write s

'== expected
' why: Objects made where dead ones were: each starts as a new one (members, ids, Err, With), and terminators run when and in the order they did.
' fast paths: same both ways, reuses
