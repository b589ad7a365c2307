Class A
Public xy
End Class
Class B
Public x
End Class
Function GetX(o)
GetX = o.x
End Function
Function GetXY(o)
GetXY = o.xy
End Function
Set a = New A
a.xy = 5
Set b = New B
b.x = 3
On Error Resume Next
out.Write GetX(b)
v = GetX(a)
out.Write Err.Number
Err.Clear
out.Write GetXY(a)
v = GetXY(b)
out.Write Err.Number
Err.Clear
out.Write GetX(b), GetXY(a)
'== expected
' hr: S_OK
' output: 3,438,5,438,3 5
