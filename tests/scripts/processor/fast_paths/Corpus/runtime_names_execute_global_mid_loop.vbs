s = 0
For i = 1 To 4
s = s + i
If i = 2 Then ExecuteGlobal "Dim g : g = 7"
g = g + s
Next
out.Write s, g

'== expected
' fast paths: same both ways, fused
