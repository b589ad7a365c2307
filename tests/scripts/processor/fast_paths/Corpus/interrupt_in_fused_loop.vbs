Dim i, s
For i = 1 To 1000
s = s + i
If i = 500 Then out.Stop
Next
out.Write s

'== expected
' fast paths: same both ways, fused
