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
Set c = Chain(63)
d = c.Depth()
out.Write d & "|" & Err.Number
Set c = Chain(64)
d = "unwritten"
d = c.Depth()
out.Write d & "|" & Err.Number & "|" & Err.Description
Err.Clear
d = "unwritten"
d = (New Leaf).Forever()
out.Write d & "|" & Err.Number
On Error Goto 0
d = c.Depth()
out.Write "not reached"

'== expected
' why: Every call of a one-statement method is a run of its own against the limit of nested runs: a chain of calls one short of the limit answers, one more ends with the limit's error in the caller, as does a method calling itself.
' fast paths: same both ways, members
' output: "63|0,unwritten|51|Stack over flow,unwritten|51"
' err: number 51, scode 3, line 4
