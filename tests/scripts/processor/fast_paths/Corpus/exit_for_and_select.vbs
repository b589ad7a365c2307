Dim i, s
For i = 1 To 100
Select Case i Mod 4
Case 0
s = s + 100
Case 1
s = s + 1
Case Else
s = s + 0
End Select
If i >= 10 Then Exit For
Next
out.Write s, i

'== expected
' fast paths: same both ways, fused
