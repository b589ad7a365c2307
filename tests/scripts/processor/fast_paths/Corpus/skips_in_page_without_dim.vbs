For i = 1 To 3
If i = 2 Then
s = s & "two"
Else
s = s & i
End If
Next
out.Write s

'== expected
' fast paths: same both ways, fused, skips
