Dim a
a = 1
If a = 2 Then
a = 3
If a Then
a = 4
End If
a = 5

'== expected
' fast paths: same both ways, fused, skips
