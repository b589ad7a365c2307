Dim a, b, c
a = "A"
b = "B"
c = "C"
Function F()
 F = a & b & c
End Function
Sub SetB(v)
 b = v
End Sub
Class K
 Public m
 Sub Go()
  SetB "new"
 End Sub
End Class
Set k = New K
k.Go
out.Write b & "|" & k.m

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: new|
