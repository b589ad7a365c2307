Class Node
Private o
Public Property Set Child(x)
out.Write "set " & TypeName(x)
Set o = x
End Property
Public Property Get Child()
Set Child = o
End Property
Sub Adopt()
Set Child = New Node
End Sub
End Class
Set n = New Node
n.Adopt
out.Write TypeName(n.Child)
'== expected
' why: Set with the bare name of the class's own Property Set calls it with the object
' hr: S_OK
' output: set Node,Node
' fast paths: same both ways
