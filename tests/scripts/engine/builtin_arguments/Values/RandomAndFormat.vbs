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
Randomize "5" : a = Rnd() : Randomize 5 : b = Rnd() : Show (a = b)
Show FormatNumber("1234.5", "1") & "|" & FormatNumber(1, 2, True)
x = 0 : x = FormatNumber(1, Null) : Show x

'== expected
' why: Number parameters.
' hr: S_OK
' errors: none
' output: [True];[1234.5|1.00];E5;
