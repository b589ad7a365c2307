Const K = "k"
Class Holder
Public v
Sub Class_Terminate()
out.Write "gone"
End Sub
End Class
Sub Grow(ByRef s, ByVal n)
s = s & "+" & n
n = n & "!" & s
out.Write n
End Sub
Dim i, s, h, a(2), w
s = "s"
For i = 1 To 6
i = i * 1.5
out.Write i
Next
Grow s, 3
out.Write s
Set h = New Holder
h = "x" & 1
out.Write h
a(1) = 5
w = a
w = "y" & a(1)
out.Write w
On Error Resume Next
K = K & "2"
out.Write "not reached"

'== expected
' why: The store of a computed expression is the assignment's: a For variable, a ByRef parameter, an object or an array in the target, a constant.
' fast paths: same both ways, fused
' output: 1.5,3.75,7.125,3!s+3,s+3,gone,x1,y5
' err: scode 513, description "Invalid copy", line 29
