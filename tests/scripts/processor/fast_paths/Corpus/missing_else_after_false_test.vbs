Dim a
a = 1
If a = 2 Then
a = 3
If a Then
a = 4
End If
a = 5

'== expected
' why: Skipped blocks: the skip modes jump between the words they react to.
' fast paths: same both ways, fused, skips
