' Assigning without Set an object that has no default value is error 438;
' the target keeps its value.
Class NoDefault
  Public v
End Class
Class Holder
  Public Item
End Class
Dim a(1), n, h
Set n = New NoDefault
Set h = New Holder
h.Item = "kept"
a(0) = "kept"
Function Give() : Give = n : End Function
Sub Fill(r) : r = n : End Sub
Sub Row(name, value)
  out.Write name & ":" & Err.Number & " " & TypeName(value)
  Err.Clear
End Sub
On Error Resume Next
x = "kept"
x = n : Row "variable", x
a(0) = n : Row "element", a(0)
h.Item = n : Row "member", h.Item
x = Give() : Row "function", x
Fill x : Row "byref", x
x = New NoDefault : Row "new", x
Execute "x = n" : Row "execute", x
out.Write Err.Description
x = n
out.Write Err.Description
Err.Clear
x = Nothing : Row "nothing", x
Set x = n : Row "set", x
'== expected
' why: 438 "Object doesn't support this property or method" wherever a value is stored (variable, element, member variable, function result, ByRef parameter, New, Execute text), the target as it was; Nothing is stored as it is; Set stores the object
' fast paths: same both ways
' output: "variable:438 String,element:438 String,member:438 String,function:438 String,byref:438 String,new:438 String,execute:438 String,,Object doesn't support this property or method,nothing:0 Nothing,set:0 NoDefault"
