Option Explicit
Dim s, i
s = 0
For i = 1 To 3
s = s + i
q = s
Next

'== expected
' fast paths: same both ways, fused
