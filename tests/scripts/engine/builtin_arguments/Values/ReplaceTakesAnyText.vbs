On Error Resume Next
Class Val
Public v
Public Default Property Get Value
Value = v
End Property
End Class
Function Obj(x)
Dim o
Set o = New Val
o.v = x
Set Obj = o
End Function
Sub Show(x)
If Err.Number <> 0 Then
out.Write "E" & Err.Number & ";"
Err.Clear
Else
out.Write "[" & x & "];"
End If
End Sub
Show Replace("Total: #", "#", 42)
Show Replace(Empty, "'", "''")
Show Replace(Null, "a", "b")
Show Replace(Obj("it's"), "'", "''")
Show Replace("aXbX", "X", "-", "2")
Show Replace("a.b.c", ".", "", 1, 1.5)
x = 0 : x = Replace("abc", "b", "", Null) : Show x
x = 0 : x = Replace("abc", "b", "", "one") : Show x

'== expected
' why: Text parameters: Empty and Null read as "", other values as CStr writes them.
' hr: S_OK
' errors: none
' output: [Total: 42];[];[];[it''s];[-b-];[abc];E5;E5;
