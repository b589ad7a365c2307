Class Named
Public v, asked
Public Default Property Get Value
asked = asked + 1
Value = v
End Property
End Class
Class Maker
Public Function Make(t)
Set Make = New Named
Make.v = t
End Function
End Class
Dim p
Set p = out
Dim o, m, x, i, n
Set o = New Named
Set m = New Maker
o.v = "  Ab  "
o.asked = 0
For i = 1 To 2
x = p.Count & CStr(p.Keep(m.Make("k"))) & "|" & CStr(o) & "|" & Len(o) & Trim(o) & UCase(m.Make("q")) & "|"
out.Write x
Next
o.v = "41"
x = p.Count + CLng(o) + CLng(m.Make("7"))
out.Write x, o.asked
x = p.Count & TypeName(o) & TypeName(m.Make(1)) & VarType(o) & IsNull(o) & IsEmpty(m.Make(Empty))
out.Write x, o.asked
n = p.Count
x = n & InStr(m.Make("abcd"), m.Make("c")) & StrComp(o, m.Make("41"))
out.Write x, o.asked

'== expected
' why: A built-in handed an object after a call reads its default value once, as the library reads it: a call's result, a variable, two objects at once, and the built-ins that look at the object itself.
' fast paths: same both ways, members, builtins
' output: "3k|  Ab  |6AbQ|,3k|  Ab  |6AbQ|,51 7,3NamedNamed9FalseTrue 8,330 9"
