Dim s
Class C
Public v
Sub Class_Terminate()
s = s & "T"
End Sub
End Class
Function Make(x)
Dim o
Set o = New C
o.v = x
Set Make = o
End Function
s = "a"
s = s & Make("b").v
out.Write s
s = s & Make("c").v & Make("d").v
out.Write s

'== expected
' fast paths: same both ways, appends
