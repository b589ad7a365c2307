Class Bag
Private d(3)
Public Default Property Get Item(i)
Item = d(i)
End Property
Public Property Let Item(i, v)
d(i) = "<" & v & ">"
End Property
End Class
Set o = New Bag
o(1) = "x"
o.Item(2) = "y"
Dim bags(0)
Set bags(0) = New Bag
bags(0)(3) = "z"
out.Write o(1) & o(2) & bags(0)(3)
On Error Resume Next
o(9) = "w"
out.Write Err.Number
'== expected
' why: an assignment with an index to an object whose default member is an indexed Property Get and Let calls the Let, as o.Item(1) = ... does; its own failure is the caller's error
' hr: S_OK
' output: <x><y><z>,9
' fast paths: same both ways
