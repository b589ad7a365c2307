' Every error the engine raises carries classic's number and text.
Class Plain
  Public v
  Sub Two(a, b) : End Sub
End Class
Sub One(a) : End Sub
Dim arr(2), dyn()
Set o = New Plain
Sub Row()
  out.Write Err.Number & " " & Err.Description & " " & Err.Source
  Err.Clear
End Sub
On Error Resume Next
x = 1 / 0 : Row
x = 5 \ 0 : Row
x = "abc" * 2 : Row
x = arr(7) : Row
x = CInt(40000) : Row
x = CBool(Null) : Row
o.Missing : Row
x = o.Missing : Row
x = Nothing.v : Row
One 1, 2 : Row
o.Two 1, 2, 3 : Row
For Each e In 5 : Next : Row
For Each e In arr : ReDim dyn(1) : ReDim arr(3) : Next : Row
x = o : Row
x = Mid("abc", 0) : Row
'== expected
' why: the engine's own errors, the built-ins' and those of its script objects read classic's numbers and texts, with the engine's name as their source
' fast paths: same both ways
' output: "11 Division by zero Quonce,11 Division by zero Quonce,13 Type mismatch Quonce,9 Subscript out of range Quonce,6 Overflow Quonce,94 Invalid use of Null Quonce,438 Object doesn't support this property or method Quonce,438 Object doesn't support this property or method Quonce,424 Object required Quonce,450 Wrong number of arguments or invalid property assignment Quonce,450 Wrong number of arguments or invalid property assignment Quonce,451 Object not a collection Quonce,10 This array is fixed or temporarily locked Quonce,438 Object doesn't support this property or method Quonce,5 Invalid procedure call or argument Quonce"
