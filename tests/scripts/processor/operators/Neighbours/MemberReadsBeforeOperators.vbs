Class C
Public v
Function Twice()
Twice = v * 2
End Function
End Class
Set o = New C
o.v = 5
out.Write o.v - 1
out.Write o.v * 2 + o.v
out.Write o.v & "x" & o.Twice
out.Write -o.v
out.Write Abs(-o.v)
If o.v = 5 Then out.Write "eq"
x = o.v = 5
out.Write x
out.Write o.Twice() - o.Twice / 5
out.Write Left("abc" & o.v, 2 + o.v - 5)
'== expected
' why: A member read without parentheses is made before the operator after it, and a sign after "(" or at a statement's start is unary.
' hr: S_OK
' output: 4,15,5x10,-5,5,eq,True,8,ab
' fast paths: same both ways
