Class Shelf
Public Items
End Class
Set s = New Shelf
s.Items = Array(1, 2)
On Error Resume Next
y = s.Items(5)
out.Write Err.Number
Err.Clear
s.Items(5) = 3
out.Write Err.Number
Err.Clear
y = s.Items("x")
out.Write Err.Number & " " & s.Items(1)
'== expected
' why: an element of an object's array member addressed through the object fails as a variable's does: 9 out of range, 13 for a subscript that does not convert
' hr: S_OK
' output: 9,9,13 2
' fast paths: same both ways
