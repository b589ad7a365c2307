Dim i, a, b, c, d
For i = 1 To 12
If i Mod 3 = 0 Then
a = a + 1
ElseIf i Mod 3 = 1 Then
b = b + 1
End If
If 5 > i Then c = c + i
If i * 2 <> 8 Then d = d + 1 Else d = d - 100
If i >= 11 Then _DUMP_
Next
out.Write a, b, c, d

'== expected
' fast paths: same both ways, fused
