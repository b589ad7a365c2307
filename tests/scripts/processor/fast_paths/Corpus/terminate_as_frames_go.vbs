Class C
Public k
Sub Class_Terminate()
out.Write "bye" & k
End Sub
End Class
Function Make(n)
Dim o
Set o = New C
o.k = n
With New C
.k = n * 10
If n = 2 Then Exit Function
End With
Make = n
End Function
Dim i, s
For i = 1 To 3
s = s + i
out.Write Make(i)
Next
out.Write s

'== expected
' fast paths: same both ways, fused
