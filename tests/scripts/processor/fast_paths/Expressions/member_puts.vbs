Class Item
Public Name, Price, Child
Private m_label
Public Property Let Label(v)
out.Write "let " & v
m_label = v
End Property
Public Property Get Label
Label = m_label
End Property
End Class
Class Leaf
Sub Class_Terminate()
out.Write "leaf gone"
End Sub
End Class
Sub Rename(ByRef it, n)
it.Name = "renamed " & n
End Sub
Dim items(2), i, o, a(1), t
For i = 0 To 2
Set items(i) = New Item
items(i).Name = "Item <" & i & "> & co"
items(i).Price = i * 1.25
Next
t = 0
For i = 0 To 2
t = t + items(i).Price
Next
out.Write items(2).Name, t, TypeName(items(1).Price)
Set o = items(1)
o.Label = "L" & 7
out.Write o.Label
Set o.Child = New Leaf
o.Child = "x" & 1
out.Write o.Child
Rename o, 2
out.Write items(1).Name
i = "1"
items(i).Name = "by text " & i
out.Write items(1).Name
On Error Resume Next
a(0).Name = "no object " & 1
out.Write Err.Number
Err.Clear
items(0).Nope = "no member " & 1
out.Write Err.Number, Err.Description
Err.Clear
items(0).Price = 1 / 0
out.Write Err.Number, items(0).Price
_DUMP_
items(3).Name = "beyond " & i
out.Write Err.Number
On Error Goto 0
items(3).Name = "beyond " & i
out.Write "not reached"

'== expected
' why: A put of a public variable of a script object, X.M and X(i).M, is made after the dot's own lookup; properties, values that run code when released and every failure stay with the words.
' fast paths: same both ways, fused, direct
' output: Item <2> & co 3.75 Double,let L7,L7,leaf gone,x1,renamed 2,by text 1,424,438 Object doesn't support this property or method,11 0,9
' err: number 9, scode 1, description "Subscript out of range", line 55
