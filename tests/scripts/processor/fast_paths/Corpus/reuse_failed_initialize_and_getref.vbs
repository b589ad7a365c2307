Dim log, fails
Class F
Public v
Sub Class_Initialize()
If fails Then Err.Raise 5
v = "ok"
End Sub
End Class
Function G(x)
G = x * 2
End Function
Dim o, f, i
On Error Resume Next
For i = 1 To 3
fails = (i = 2)
Set o = Nothing
Set o = New F
log = log & Err.Number & TypeName(o) & ";"
Err.Clear
Set f = GetRef("G")
log = log & f(i) & ";"
Set f = Nothing
Next
out.Write log

'== expected
' fast paths: same both ways, reuses
