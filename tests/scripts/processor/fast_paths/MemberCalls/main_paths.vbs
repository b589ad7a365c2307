Dim o, x, y, z, i
Set o = out
For i = 1 To 3
x = "<" & out(i) & "|" & o.Item(i + 1) & "|" & o.Count * 2 & ">"
y = Len(o.Value) + out.Item(2) - o.Self().Count
z = o.Self.Item(i) & o.Self()(1)
Next
If o.Count = 3 Then out.Write "three"
If o.Item(1) > 100 Then out.Write "never"
out.Write x, y, z

'== expected
' why: Calls of another object's members, by name, by default, and chained, are made inside the computed expression.
' fast paths: same both ways, fused, members
' output: "three,<30|40|6> 17 3010"
