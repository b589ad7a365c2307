Class Holding
Public Default Property Get Value
out.Write "asked"
Value = Null
End Property
End Class
Dim p
Set p = out
Dim h, x
Set h = New Holding
x = p.Count & "a" & _
  CLng(h) _
  & "b"
out.Write x

'== expected
' why: Uncaught, a built-in that fails on an object's default value ends the run on its line, the value asked once.
' fast paths: same both ways, members
' output: "asked"
' err: number 94, line 12
