Class Box
Public v
End Class
Class Holder
Public Default Property Get Value
Value = "h"
End Property
End Class
Dim b, i, x, y, vals, s, items(1)
Sub Show()
s = s & TypeName(b.v) & ":" & b.v & ":" & Err.Number & " "
Err.Clear
End Sub
Set b = New Box
Set items(0) = b
vals = Array("t", 7, 2.5, Empty, Null, True, CByte(3), CDate("2020-01-02"), New Holder)
y = "y"
On Error Resume Next
For i = 0 To UBound(vals)
If IsObject(vals(i)) Then Set x = vals(i) Else x = vals(i)
b.v = x & Null
Show
items(0).v = "<" & x & ">" & "!"
Show
b.v = x & x & 5
Show
b.v = Null & x & y
Show
b.v = x & Null & "!"
Show
Next
out.Write s

'== expected
' why: A member put of "a & b", with texts written in the program appended, is made as the computed steps make it (room, then the texts appended in place, counted) for every value that joins plainly, Null among them; a number appended, a variable after the first "&", a result that is not a text before an append, and an object's default value go on to the steps, and each gives what the words give.
' fast paths: same both ways, fused, direct, appends
' output: "String:t:0 String:<t>!:0 String:tt5:0 String:ty:0 String:t!:0 String:7:0 String:<7>!:0 String:775:0 String:7y:0 String:7!:0 String:2.5:0 String:<2.5>!:0 String:2.52.55:0 String:2.5y:0 String:2.5!:0 String::0 String:<>!:0 String:5:0 String:y:0 String:!:0 Null::0 String:<>!:0 String:5:0 String:y:0 String:!:0 String:True:0 String:<True>!:0 String:TrueTrue5:0 String:Truey:0 String:True!:0 String:3:0 String:<3>!:0 String:335:0 String:3y:0 String:3!:0 String:2020/01/02:0 String:<2020/01/02>!:0 String:2020/01/022020/01/025:0 String:2020/01/02y:0 String:2020/01/02!:0 String:h:0 String:<h>!:0 String:hh5:0 String:hy:0 String:h!:0 "
