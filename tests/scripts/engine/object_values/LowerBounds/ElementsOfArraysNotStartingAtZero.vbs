Class Item
Public M
End Class
Sub Up(x)
x = UCase(x)
End Sub
Sub Check(name, x)
If Err.Number <> 0 Then
out.Write name & "=E" & Err.Number & ";"
Err.Clear
Else
out.Write name & "=" & x & ";"
End If
End Sub
On Error Resume Next
v = lb.Vector
Check "bounds", LBound(v) & ".." & UBound(v)
x = v(1) : Check "first", x
x = v(3) : Check "last", x
x = "<" & v(2) & ">" : Check "in an expression", x
s = ""
For i = LBound(v) To UBound(v)
s = s & v(i)
Next
Check "appended in a loop", s
n = 0
For i = 1 To 3
n = n + Len(v(i) & "..")
Next
Check "summed in a loop", n
s = ""
For Each e In v
s = s & e
Next
Check "For Each", s
v(1) = "A" : Check "write first", Join(v, "")
v(3) = "C" & x : Check "write last", Join(v, "")
Up v(2) : Check "ByRef element", Join(v, "")
Set v(2) = New Item
v(2).M = 7 : Check "member put on an element", v(2).M
v(2).M = v(2).M + v(2).M : Check "member of an element, computed", v(2).M
w = lb.Vector
ReDim Preserve w(4)
Check "ReDim Preserve keeps subscripts", LBound(w) & ".." & UBound(w) & " " & IsEmpty(w(0)) & w(1) & w(3) & IsEmpty(w(4))
w = lb.Vector
ReDim Preserve w(1)
Check "ReDim Preserve drops past the end", UBound(w) & " " & IsEmpty(w(0)) & w(1)
g = lb.Grid
Check "grid bounds", LBound(g, 1) & ".." & UBound(g, 1) & " " & LBound(g, 2) & ".." & UBound(g, 2)
x = g(1, -1) : Check "grid first", x
x = g(2, 1) : Check "grid last", x
g(2, -1) = "w" : Check "grid write", g(2, -1) & g(1, -1)
ReDim Preserve g(2, 1)
Check "grid ReDim Preserve", IsEmpty(g(0, 0)) & g(1, 0) & g(2, 1) & g(1, 1)
'== expected
' why: an array from a component whose lower bound is not 0 is read and written at its own subscripts on every path: lbound and ubound are its elements (one below or above them is error 9: see the out-of-range cases beside this one)
' items: lb
' hr: S_OK
' errors: none
' output: "bounds=1..3;first=a;last=c;in an expression=<b>;appended in a loop=abc;summed in a loop=9;For Each=abc;write first=Abc;write last=AbC<b>;ByRef element=ABC<b>;member put on an element=7;member of an element, computed=14;ReDim Preserve keeps subscripts=0..4 TrueacTrue;ReDim Preserve drops past the end=1 Truea;grid bounds=1..2 -1..1;grid first=1,-1;grid last=2,1;grid write=w1,-1;grid ReDim Preserve=True1,02,11,1;"
