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
Show Len(Null) & "|" & Left(12345, "2") & "|" & Mid("abc", Empty) & "|" & InStr("abc", Null)

'== expected
' why: The converting family is unchanged: what does not convert is empty or 0.
' hr: S_OK
' errors: none
' output: [0|12||1];
