Dim x, i
x = 1
For i = 1 To 3
x = x + Eval("x * 2")
Execute "x = x + 1"
Next
out.Write x

'== expected
' fast paths: same both ways, fused
