Dim i, s
For i = 1 To 6
If i Mod 2 = 0 Then
Select Case i
Case 2
s = s & "two"
Case 4
If i > 3 Then s = s & "four"
Case Else
Select Case i
Case 6
s = s & "six"
End Select
End Select
Else
s = s & i
End If
Next
out.Write s

'== expected
' fast paths: same both ways, fused, skips
