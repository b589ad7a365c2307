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
Show String(Obj("3"), "*") & "|" & String(2.5, 65) & "|" & String("2", "xy") & "|" & Space("2")
Show Chr("65") & Chr(66.4) & ChrW(Obj(67)) & "|" & Len(Space(Empty))
x = 0 : x = Space("two") : Show x
x = 0 : x = Chr(Null) : Show x
x = 0 : x = String(Null, "*") : Show x
x = 0 : x = Chr("300") : Show x

'== expected
' why: Whole-number parameters: Empty is 0, halves round to even, Null is refused.
' hr: S_OK
' errors: none
' output: [***|AA|xx|  ];[ABC|0];E5;E5;E5;E5;
