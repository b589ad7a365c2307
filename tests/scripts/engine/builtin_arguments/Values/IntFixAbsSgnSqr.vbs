On Error Resume Next
Class Val
Public v
Public Default Property Get Value
Value = v
End Property
End Class
Function Obj(x)
Dim o
Set o = New Val
o.v = x
Set Obj = o
End Function
Sub Show(x)
If Err.Number <> 0 Then
out.Write "E" & Err.Number & ";"
Err.Clear
Else
out.Write "[" & x & "];"
End If
End Sub
Show Int("-3.5") & "|" & Fix("-3.5") & "|" & Abs(Obj("-3")) & "|" & Int(Empty) & "|" & Fix(True)
Show Sgn("-2") & "|" & Sgn(Null) & "|" & Sqr(Obj("9")) & "|" & TypeName(Int(True))
x = 0 : x = Int(Null) : Show x
x = 0 : x = Abs("abs") : Show x

'== expected
' why: Number parameters.
' hr: S_OK
' errors: none
' output: [-4|-3|3|0|-1];[-1|0|3|Boolean];E5;E5;
