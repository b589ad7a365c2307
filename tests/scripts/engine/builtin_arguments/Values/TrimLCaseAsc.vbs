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
Show Trim(Obj(Empty)) & "|" & LTrim(7) & "|" & LCase(False) & "|" & Asc(5) & "|" & AscW(Empty)
Show StrReverse(123) & "|" & StrComp(1, "1") & "|" & StrComp(Null, "")

'== expected
' why: Text parameters: Empty and Null read as "", other values as CStr writes them.
' hr: S_OK
' errors: none
' output: [|7|0|53|0];[321|0|0];
