Dim x, seen
Function Inner()
_DUMP_
seen = seen & "[" & x & "]"
Inner = "in"
End Function
Class Looking
Public Default Property Get Value
_DUMP_
Value = out.Run("Inner") & "v"
x = "changed"
End Property
End Class
Dim p, o, i
Set p = out
Set o = New Looking
x = "start"
For i = 1 To 2
x = x & p.Count & "<" & CStr(o) & ">" & i
out.Write x, seen
Next
x = "s" & p.Count & Len(o) & UCase(o)
out.Write x, seen

'== expected
' why: Script an object's default value runs inside a built-in, on its own object or back on the page, finds the stack the entries hold below the call (its _DUMP_ shows it) and the variable being assigned as they leave it, while a chain appends to it.
' fast paths: same both ways, members, builtins
' output: "start3<inv>1 [start],start3<inv>13<inv>2 [start][start3<inv>1],s33INV [start][start3<inv>1][start3<inv>13<inv>2][changed]"
