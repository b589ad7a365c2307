Dim a
a = 1
If a = 1 Then
a = 2
Else
If a Then
a = 4
Else
a = 0
End If
a = 5

'== expected
' fast paths: same both ways, fused, skips
