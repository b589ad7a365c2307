Dim i, a, b
For i = 1 To 4
If i < 3 Then
a = a + 1
If i = 1 Then
b = b + 1
ElseIf i = 2 Then
b = b + 2
Else
b = b + 3
End If
If i = 2 Then b = b * 10 Else b = b - 1
ElseIf i = 3 Then
If a > 0 Then a = a + 5
If b > 0 Then
b = b + 100
End If
Else
a = a * 2 : If a > 1 Then If b > 1 Then b = b + 7 Else b = 0
End If
Next
out.Write a, b

'== expected
' why: Skipped blocks: the skip modes jump between the words they react to.
' fast paths: same both ways, fused, skips
