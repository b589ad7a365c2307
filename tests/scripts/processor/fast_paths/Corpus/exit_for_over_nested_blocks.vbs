Dim i, j, s
For i = 1 To 5
If i = 3 Then Exit For
For j = 1 To 3
If j = 2 Then Exit For
s = s + j
Do While j < 0
s = s - 1
Loop
Next
s = s + 10
Next
out.Write s, i, j

'== expected
' fast paths: same both ways, fused, skips
