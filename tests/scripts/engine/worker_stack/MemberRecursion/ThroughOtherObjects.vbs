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
out.Write Chain(239).Depth()
On Error Resume Next
x = Chain(240).Depth()
out.Write "not reached"
'== expected
' why: calls from one object's method to another's nest 240 deep; one more ends the run with "Stack over flow" whatever On Error says, as a procedure past its depth does
' stack: worker
' hr: failure
' output: 239
' error: number 0, scode 3, description "Stack over flow", line 3
