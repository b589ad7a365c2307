Class Box
Private v
Public Property Let Size(x)
out.Write "let"
v = x
End Property
Public Property Get Size()
Size = v
End Property
Function Local()
Dim Size
Size = 3
Local = Size
End Function
Function Other()
Width = 4
Other = Width
End Function
End Class
Set b = New Box
out.Write b.Local() & " " & b.Other() & " [" & b.Size & "]"
'== expected
' why: a local variable of the same name is assigned, not the Property Let; a name the class does not know stays a variable of its own
' hr: S_OK
' output: "3 4 []"
' fast paths: same both ways
