Class Box
Public log
Public Sub Bump(v)
v = v + 1
log = log & "b"
End Sub
Public Sub Trimmed(v)
v = Trim(v)
End Sub
End Class
Function Row(n)
Dim r
r = "<" & n
Row = r & ">"
End Function
Dim i, x, o, f(2), s
Set o = New Box
For i = 1 To 2
out.Write("a" & i)
out.Write(i)
out.Write(Row(i * 10))
Next
x = 1
o.Bump(x)
s = "value " & x
Call o.Bump(x)
s = s & " ref " & x
o.Bump(x + 1)
f(0) = " p " : f(1) = " q "
o.Trimmed(f(0))
Call o.Trimmed(f(1))
s = s & " [" & f(0) & "][" & f(1) & "] " & o.log
out.Write(s)
out.Write("joined ") & x
out.Write "literal"
out.Write(5)
out.Write x
out.Write(x)
s = Empty
out.Write(s)
On Error Resume Next
out.Write(o)
out.Write("object " & Err.Number)
Err.Clear
out.Write(1 / 0)
out.Write("err " & Err.Number)
Err.Clear
out.Write(Row(1) & Mid("x", 0))
out.Write("err " & Err.Number)
'== expected
' why: a member called as a statement with its one argument in brackets (as a page's <%= x %> writes it) is computed and called as the entries call it: the value in brackets passed by value, a Call statement's name or element passed by reference, a script Function inside it, a failure leaving the member uncalled; one variable or literal called on at once, an object without a default value failing as it does.
' output: a1,1,<10>,a2,2,<20>,value 1 ref 2 [ p ][q] bbb,joined 2,literal,5,2,2,,object 13,err 11,err 5
' fast paths: same both ways, fused, nested, members
