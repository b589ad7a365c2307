Class C
Public v
End Class
Dim t, o
Set o = New C
t = "a"
On Error Resume Next
t = t & o
out.Write t, Err.Number
t = t & "z"
out.Write t

'== expected
' fast paths: same both ways, fused
