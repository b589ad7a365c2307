Dim i, s
out.Stop
For i = 1 To 50
s = s + i
Next
out.Write s

'== expected
' fast paths: same both ways
