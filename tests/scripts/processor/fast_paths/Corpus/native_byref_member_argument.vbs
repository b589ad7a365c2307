Class K
Public n
Function A(x)
A = B(n) + x
End Function
Function B(k)
n = n + 1
B = k
End Function
Sub C(k)
n = n + k
n = n + k
End Sub
Function ViaMe()
ViaMe = Me.B(n)
End Function
Sub Twice()
Me.C n
End Sub
End Class
Dim o, r1, r2, r3
Set o = New K
o.n = 5
r1 = o.A(1)
r2 = o.ViaMe()
out.Write r1, r2, o.n
o.n = 3
o.Twice
r3 = o.n
o.C 2
out.Write r3, o.n

'== expected
' why: a member passed alone as an argument is the method's parameter by reference: the method sees its own assignments through it.
' output: "7 7 7,12 16"
' fast paths: same both ways
