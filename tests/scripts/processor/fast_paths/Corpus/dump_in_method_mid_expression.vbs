Class K
Function Twice(v)
Dim d
d = v * 2
With Me
_DUMP_
End With
Twice = d
End Function
End Class
Dim k, x
Set k = New K
x = 1
x = x + k.Twice(3) + 1
out.Write x

'== expected
' fast paths: same both ways
