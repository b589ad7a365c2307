Dim a
On Error Goto Catch
a = 1
If a = 1 Then
a = 2
End If
On Error Catch
out.Write "caught"
On Error Goto 0
On Error Goto Catch
a = 1 / 0
If a Then
a = 5
End If
For i = 1 To 3
Next
On Error Catch
out.Write "caught", a, Err.Number
On Error Goto 0
out.Write a

'== expected
' fast paths: same both ways, fused, skips
