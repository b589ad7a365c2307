Class Node
 Public child
 Public name
End Class
Set a = New Node
Set b = New Node
b.name = "leaf"
Set a.child = b
out.Write a.child.name

'== expected
' hr: S_OK
' errors: none
' output: leaf
