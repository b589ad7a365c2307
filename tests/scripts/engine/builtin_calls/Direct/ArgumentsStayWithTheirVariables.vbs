Dim s, n, a
Sub Twice(ByRef t)
t = t & t
End Sub
s = "abc"
n = Len(s)
out.Write s & n & ";"
s = UCase(s)
out.Write s & ";"
n = CInt(5)
out.Write Hex(n) & TypeName(n) & ";"
Twice s
out.Write Len(s) & s & ";"
a = Array(1, "b", 3.5)
out.Write UBound(a) & Join(a, "-") & TypeName(a(2)) & ";"
n = Null
out.Write IsNull(n) & IsEmpty(m) & VarType(s) & ";"
out.Write Len(Eval("1 + 22")) & ";"
Execute "out.Write Len(""xyz"") & "";"""
Class Pet
Public name
Function Hello()
Hello = Eval("name") & Len(name) & UCase(Mid(name, 2))
End Function
End Class
Set p = New Pet
p.name = "rex"
out.Write p.Hello()

'== expected
' why: Built-ins read their arguments' variables without changing them, and Eval inside a method addresses that method's instance.
' hr: S_OK
' errors: none
' output: abc3;ABC;5Integer;6ABCABC;21-b-3.5Double;TrueTrue8;2;3;rex3EX
