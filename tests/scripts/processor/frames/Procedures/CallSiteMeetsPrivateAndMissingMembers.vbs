Class A
Public x
End Class
Class P
Private x
End Class
Class M
Public y
End Class
Function GetX(o)
GetX = o.x
End Function
Set a = New A
a.x = 7
On Error Resume Next
out.Write GetX(a)
v = GetX(New P)
out.Write Err.Number
Err.Clear
out.Write GetX(a)
v = GetX(New M)
out.Write Err.Number
Err.Clear
out.Write GetX(a), Err.Number
'== expected
' hr: S_OK
' output: 7,438,7,438,7 0
