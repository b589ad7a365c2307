' Set of a value that is no object is error 424 "Object required", and the
' target keeps its value; a member on a value that is no object is 424 too.
Class Box
  Public Item
End Class
Dim a(1), b : Set b = New Box
Sub Row(name, v)
  out.Write name & ":" & Err.Number & " " & TypeName(v)
  Err.Clear
End Sub
On Error Resume Next
x = "kept"
Set x = 5 : Row "number", x
Set x = "text" : Row "text", x
Set x = Empty : Row "empty", x
Set x = Null : Row "null", x
Set x = Array(1) : Row "array", x
Set a(0) = 5 : Row "element", a(0)
Set b.Item = 5 : Row "member", b.Item
Set x = Nothing : Row "nothing", x
Set x = b : Row "object", x
y = "t"
y.Foo : Row "member of a text", y
z = Nothing.Foo
out.Write "member of Nothing:" & Err.Number & " " & Err.Description
'== expected
' why: Set stores objects only (Nothing among them); anything else fails with 424 and leaves the target as it was, for a variable, an array element and a script object's member
' fast paths: same both ways
' output: "number:424 String,text:424 String,empty:424 String,null:424 String,array:424 String,element:424 Empty,member:424 Empty,nothing:0 Nothing,object:0 Box,member of a text:424 String,member of Nothing:424 Object required"
