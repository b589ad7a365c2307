Class C
Sub Class_Terminate()
out.Write "bye"
End Sub
End Class
Dim o, n
Set o = New C
n = 1
out.Write "before"
o = n + 1
out.Write "after", o

'== expected
' fast paths: same both ways, fused
