Class Raising
Public asked
Public Default Property Get Value
asked = asked & "g"
Err.Raise 5001, "Raising", "no value here"
End Property
End Class
Class Holding
Public v, asked
Public Default Property Get Value
asked = asked & "g"
If IsObject(v) Then
Set Value = v
Else
Value = v
End If
End Property
End Class
Dim p
Set p = out
Dim r, h, x, i
Set r = New Raising
Set h = New Holding
On Error Resume Next
For i = 1 To 2
x = "a"
x = p.Count & CStr(r) & "b"
out.Write x, Err.Number, Err.Source, Err.Description, r.asked
Err.Clear
Next
h.v = Null
x = p.Count & CStr(h) & "c"
out.Write x, Err.Number, Err.Description, h.asked
Err.Clear
x = p.Count & Len(h) & "c"
out.Write x, Err.Number, h.asked
h.v = Empty
x = p.Count & "<" & CStr(h) & ">" & CLng(h)
out.Write x, Err.Number, h.asked
Set h.v = Nothing
x = p.Count & CStr(h) & "d"
out.Write x, Err.Number, h.asked
Err.Clear
Set h.v = New Holding
h.v.v = "inner"
x = p.Count & UCase(h) & "|" & h.v.asked
out.Write x, Err.Number, h.asked
Set h.v = out
x = p.Count & CStr(h) & "e"
out.Write x, Err.Number, h.asked
Err.Clear
x = p.Count & CStr(p.None()) & "f"
out.Write x, Err.Number
Err.Clear
h.v = "abc"
x = p.Count & CLng(h) & "g"
out.Write x, Err.Number, h.asked

'== expected
' why: An object's default value that fails, or a built-in that fails on it (Null, Nothing, an object without one, an argument of the wrong kind), fails the call once, with the object's own number, source and text on the call's line, and the statement goes on as the entries go on.
' fast paths: same both ways, members, builtins
' output: "a 5001 Raising no value here g,a 5001 Raising no value here gg,a 94 Invalid use of Null g,3c 0 gg,3<>0 0 gggg,3<>0 13 ggggg,3INNER|g 0 gggggg,3INNER|g 450 ggggggg,3INNER|g 13,3INNER|g 13 gggggggg"
