Class C
Public a, b
Function Both()
Both = a & "/" & b
End Function
End Class
Dim o, s, i
For i = 1 To 3
Set o = New C
If i Mod 2 = 1 Then
o.b = "b" & i
o.a = "a" & i
Else
o.a = "a" & i
o.b = "b" & i
End If
s = s & o.Both() & " "
Next
out.Write s

'== expected
' fast paths: same both ways, reuses
