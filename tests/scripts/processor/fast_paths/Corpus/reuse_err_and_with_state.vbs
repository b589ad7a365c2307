Dim held
Class E
Public v
Function Fail(keep)
On Error Resume Next
x = 1 / 0
If keep Then Set held = Err
Fail = Err.Number
End Function
Function Look()
Look = Err.Number & ":" & Err.Description & ":" & TypeName(v)
End Function
End Class
Dim o, s
Set o = New E
s = o.Fail(True)
With o
.v = 1
End With
Set o = Nothing
Set o = New E
s = s & "," & o.Look() & "," & held.Number
Set held = Nothing
Set o = Nothing
Set o = New E
s = s & "," & o.Fail(False)
Set o = Nothing
Set o = New E
s = s & "," & o.Look()
out.Write s

'== expected
' fast paths: same both ways, reuses
