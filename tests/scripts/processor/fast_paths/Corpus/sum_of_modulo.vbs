Dim s, i
s = 0
For i = 1 To 1000
s = s + i Mod 7
Next
out.Write s, i

'== expected
' fast paths: same both ways, fused
