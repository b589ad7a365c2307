Dim i, a, b, c
For i = 1 To 9
If i Mod 3 = 0 Then
a = a + 1
ElseIf i Mod 3 = 1 Then
b = b + 1
Else
c = c + 1
End If
If i > 7 Then a = a + 10
Next
out.Write a, b, c

'== expected
' fast paths: same both ways, fused
