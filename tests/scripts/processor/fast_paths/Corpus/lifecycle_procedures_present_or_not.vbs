Class Plain
Public v
End Class
Class OnlyInit
Public v
Private Sub Class_Initialize()
v = "init"
out.Write "init " & v
End Sub
End Class
Class OnlyTerm
Public v
Sub Class_Terminate()
out.Write "term " & v
End Sub
End Class
Class Both
Public v
Public Sub Class_Initialize()
v = "both"
End Sub
Private Sub Class_Terminate()
out.Write "term " & v
End Sub
End Class
Dim a, b, c, d, i
For i = 1 To 2
Set a = New Plain
a.v = "plain" & i
Set b = New OnlyInit
Set c = New OnlyTerm
c.v = "t" & i
Set d = New Both
d.v = d.v & i
Next
out.Write a.v, b.v
Set c = Nothing
Set d = Nothing
out.Write "end"

'== expected
' why: objects of classes with and without Class_Initialize and Class_Terminate, made in one loop, each run exactly the procedures their class has, in order
' fast paths: same both ways, reuses
' output: init init,init init,term t1,term both1,plain2 init,term t2,term both2,end
