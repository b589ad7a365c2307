Class Box
Public v
End Class
Class Holder
Public Default Property Get Value
Value = 7
End Property
End Class
Dim b, h, i, x, vals, s, items(1)
Sub PutThrough(ByRef n, o)
o.v = n * 2
End Sub
Sub Show()
s = s & TypeName(b.v) & ":" & b.v & ":" & Err.Number & " "
Err.Clear
End Sub
Set b = New Box
Set h = New Holder
Set items(1) = b
vals = Array(3, 2.5, "12", Empty, CByte(4), CLng(5), 1099511627776, h)
On Error Resume Next
For i = 0 To UBound(vals)
If IsObject(vals(i)) Then Set x = vals(i) Else x = vals(i)
b.v = x * 2
Show
items(1).v = 1.5 - x
Show
b.v = x + x
Show
Next
x = 4
PutThrough x, b
Show
b.v = 1 / 4
Show
out.Write s

'== expected
' why: A member put of "a op b" takes two numbers in place (whole, double, a literal on either side, through an array element and a by-reference parameter) and leaves every other operand to the computed steps (a text, Empty, a byte, a long, an object's default value) and other operators to them: each gives what the words give.
' fast paths: same both ways, fused, direct
' output: "Integer:6:0 Double:-1.5:0 Integer:6:0 Double:5:0 Double:-1:0 Double:5:0 Double:24:0 Double:-10.5:0 String:1212:0 Integer:0:0 Double:1.5:0 Integer:0:0 Integer:8:0 Double:-2.5:0 Integer:8:0 Integer:10:0 Double:-3.5:0 Integer:10:0 Double:2199023255552:0 Double:-1099511627774.5:0 Double:2199023255552:0 Integer:14:0 Double:-5.5:0 Integer:14:0 Integer:8:0 Double:0.25:0 "
