Dim a
a = 1
Select Case a
Case 1
a = 2
Case 2
a = 3
If a Then
a = 4
End If

'== expected
' fast paths: same both ways, fused, skips
