Function Pick(list, i)
On Error Resume Next
Pick = "none"
Pick = list(i)
Pick = Pick & Err.Number
End Function
Class Shelf
Public Items
Function Fetch(i)
On Error Resume Next
Fetch = "none"
Fetch = Items(i)
Fetch = Fetch & Err.Number
End Function
End Class
Dim a(1), s
a(0) = "x"
out.Write Pick(a, 0) & " " & Pick(a, 7)
Set s = New Shelf
s.Items = a
out.Write s.Fetch(0) & " " & s.Fetch(7)
On Error Resume Next
Execute "b = a(9)"
out.Write Err.Number
Err.Clear
x = Eval("a(9)")
out.Write Err.Number
'== expected
' why: the subscript error is the same trappable error inside a procedure, a class method and Execute or Eval text
' hr: S_OK
' output: x0 none9,x0 none9,9,9
' fast paths: same both ways
