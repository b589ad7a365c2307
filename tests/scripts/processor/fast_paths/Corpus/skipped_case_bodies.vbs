Dim k, s
For k = 1 To 3
Select Case k
Case 1
s = s & "a"
If k = 1 Then
s = s & "b"
End If
Select Case s
Case "x"
s = "never"
End Select
Case 2, 3
s = s & k
For i = 1 To 2
s = s & "."
Next
Case Else
s = "never"
End Select
Next
out.Write s

'== expected
' fast paths: same both ways, skips
