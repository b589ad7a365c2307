Class Holder
Public Arr
End Class
Sub Check(name, x)
If Err.Number <> 0 Then
out.Write name & "=" & Err.Number & " " & Err.Description & " x=" & x
Err.Clear
Else
out.Write name & "=ok x=" & x
End If
End Sub
Dim a(2), m(1, 2), r(1), x, i, s, total
a(0) = 10 : a(1) = 20 : a(2) = 30
m(1, 2) = "m12"
r(0) = Array(1, 2)
On Error Resume Next
x = "old" : x = a(3) : Check "read past end", x
x = "old" : x = a(-1) : Check "read below 0", x
x = "old" : x = a(1) + a(9) : Check "read inside an expression", x
x = "old" : x = Len(a(7)) : Check "read as an argument", x
x = "old" : a(3) = 1 : Check "write past end", x
x = "old" : a(-1) = 1 : Check "write below 0", x
x = "old" : x = m(2, 0) : Check "2-dim read, first past", x
x = "old" : x = m(0, 3) : Check "2-dim read, second past", x
x = "old" : m(1, 3) = 1 : Check "2-dim write past", x
x = "old" : x = a(1, 1) : Check "read, two subscripts for one", x
x = "old" : x = m(1) : Check "read, one subscript for two", x
x = "old" : m(1) = 5 : Check "write, one subscript for two", x
x = "old" : x = a("x") : Check "read, text subscript", x
x = "old" : a("x") = 5 : Check "write, text subscript", x
x = "old" : x = r(0)(2) : Check "read of an inner array", x
x = "old" : r(0)(2) = 5 : Check "write of an inner array", x
Set h = New Holder
h.Arr = Array(1, 2)
x = "old" : x = h.Arr(2) : Check "read of a member array", x
x = "old" : h.Arr(2) = 5 : Check "write of a member array", x
ReDim d(3)
d(3) = "last"
ReDim Preserve d(1)
x = "old" : x = d(3) : Check "read after ReDim Preserve shrank", x
s = ""
For i = 0 To 4
s = s & a(i) & ";"
Next
Check "appends in a loop", s
total = 0
For i = 0 To 4
total = total + a(i)
Next
Check "sums in a loop", total
x = a(2) : Check "untouched after all that", x
out.Write a(0) & a(1) & a(2) & m(1, 2) & Join(h.Arr, "") & Join(r(0), "")
'== expected
' why: subscripts that address no element raise error 9 "Invalid array index", which On Error Resume Next traps: the statement is skipped (x keeps its value) and the next one runs, on every path
' fast paths: same both ways
' hr: S_OK
' output: "read past end=9 Invalid array index x=old,read below 0=9 Invalid array index x=old,read inside an expression=9 Invalid array index x=old,read as an argument=9 Invalid array index x=old,write past end=9 Invalid array index x=old,write below 0=9 Invalid array index x=old,2-dim read, first past=9 Invalid array index x=old,2-dim read, second past=9 Invalid array index x=old,2-dim write past=9 Invalid array index x=old,read, two subscripts for one=9 Invalid array index x=old,read, one subscript for two=9 Invalid array index x=old,write, one subscript for two=9 Invalid array index x=old,read, text subscript=9 Invalid array index x=old,write, text subscript=9 Invalid array index x=old,read of an inner array=9 Invalid array index x=old,write of an inner array=9 Invalid array index x=old,read of a member array=9 Invalid array index x=old,write of a member array=9 Invalid array index x=old,read after ReDim Preserve shrank=9 Invalid array index x=old,appends in a loop=9 Invalid array index x=10;20;30;,sums in a loop=9 Invalid array index x=60,untouched after all that=ok x=30,102030m121212"
