Class Box
Public name
Private Sub Class_Terminate()
out.Write "ended " & name
End Sub
End Class
Class Taker
Public Function Take(v)
Take = "took"
End Function
Public Sub Keep(v)
End Sub
End Class
Dim t, y, z, x
Set t = New Taker
Set y = New Box
y.name = "y"
x = t.Take((y))
Set y = Nothing
Set z = New Box
z.name = "z"
t.Keep(z)
Set z = Nothing
out.Write x
'== expected
' why: an object alone in brackets, passed by value to a method (a function's argument or a statement's), is released once the call is done: its Class_Terminate runs when the script lets it go, with the fast paths on as off.
' output: ended y,ended z,took
' fast paths: same both ways, fused
