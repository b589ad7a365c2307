Dim o, x, i
Set o = out
x = 0
For i = 1 To 3
x = x + i
Next
Do Until o.Fail
x = x + 1
Loop
out.Write x

'== expected
' fast paths: same both ways, fused
