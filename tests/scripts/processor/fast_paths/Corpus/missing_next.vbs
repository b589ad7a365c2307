Dim i, j, a
For i = 1 To 3
If i = 1 Then Exit For
If a Then a = a
For j = 1 To 2
Next
a = 1

'== expected
' fast paths: same both ways, fused, skips
