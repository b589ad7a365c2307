Class Node
Public Link
Public Function Depth()
Depth = Link.Depth() + 1
End Function
End Class
Class Leaf
Public Function Depth()
Depth = 0
End Function
Public Function Forever()
Forever = Me.Forever() & "x"
End Function
End Class
Function Chain(n)
Dim head, k, x
Set head = New Leaf
For k = 1 To n
Set x = New Node
Set x.Link = head
Set head = x
Next
Set Chain = head
End Function
