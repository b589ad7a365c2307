Class Noisy
Public name
Sub Class_Terminate()
Dim h
Set h = g
out.Write "bye " & name & " " & TypeName(h)
Set h = Nothing
Set keep = Me
Set keep = Nothing
End Sub
End Class
Dim g, keep, i
For i = 1 To 2
Set g = New Noisy
g.name = i
g = i * 10
out.Write g
Next

'== expected
' why: a Class_Terminate that takes references to its own object and drops them again runs once, and the object is destroyed once
' fast paths: same both ways, reuses
' output: bye 1 Noisy,10,bye 2 Noisy,20
