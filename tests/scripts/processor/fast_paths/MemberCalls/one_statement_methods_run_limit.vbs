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
Dim c, d
On Error Resume Next
Set c = Chain(150)
d = c.Depth()
out.Write d & "|" & Err.Number
d = "unwritten"
d = (New Leaf).Forever()
out.Write "not reached"

'== expected
' why: Every call of a one-statement method is a run of its own against the limit of nested member calls: a chain of 150 answers; a method calling itself ends the run with the limit's error, whatever On Error says, as a procedure calling itself does.
' fast paths: same both ways, members
' output: "150|0"
' err: number 0, scode 3, description "Stack over flow"
