Class Item
Public Name
Public Function Tag(ByVal t, ByRef r, v)
t = t & "!"
r = r & "+"
Tag = "<" & t & Name & r & v & ">"
End Function
Public Function Add(a, b)
Add = a + b
End Function
Public Function Fresh(n)
Set Fresh = New Item
Fresh.Name = n
End Function
Public Function Html()
Html = "[" & Name & "]"
End Function
Public Function Outer()
Outer = "(" & Me.Inner() & ")"
End Function
Public Function Inner()
_DUMP_
Inner = Name
End Function
Sub Class_Terminate()
out.Write "end " & Name
End Sub
End Class
Dim o, s, r, i
Set o = New Item
o.Name = "o"
r = "r"
For i = 1 To 2
s = "a" & o.Tag("lit", r, i * 2) & "b"
Next
out.Write s, r
s = "n" & o.Add(1, 2) & o.Add(i, 40)
out.Write s
s = "<" & o.Fresh("f").Html() & ">" & o.Name
out.Write s
s = "x" & o.Outer()
out.Write s
On Error Resume Next
s = "y" & o.Html(1) & "z"
out.Write Err.Number, s

'== expected
' why: A script object's method called inside an expression takes its arguments as the words pass them (a literal it changes stays as written, a variable by reference), a compiled method adds as it does, an object the expression made ends right after its call, Me's method finds the stack the words hold, and too many arguments fail on their line.
' fast paths: same both ways, direct, members
' output: "a<lit!or++4>b r++,n343,end f,<[f]>o,x(o),450 x(o)"
