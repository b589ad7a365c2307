On Error Resume Next
Dim x, i, n
For i = 1 To 3
x = 1 \ 0
If Err Then n = n + Err
Err.Clear
Next
x = 5 And 3
out.Write n, Err.Number, TypeName(x)

'== expected
' fast paths: same both ways, fused
