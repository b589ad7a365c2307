Class T
Public Name
Sub Class_Terminate()
out.Write "end " & Name & " at " & Probe()
End Sub
End Class
Class N
Public Name
End Class
Class Init
Public Name
Sub Class_Initialize()
Name = "init"
End Sub
End Class
Dim items(2), i, v, s
Function Probe()
Probe = TypeName(items(0).Name) & "/" & TypeName(items(1).Name)
End Function
Sub Make(o)
Set o = New N
o.Name = "made"
End Sub
For i = 0 To 1
Set items(i) = New T
items(i).Name = "t" & i
Next
For i = 0 To 1
Set items(i) = New N
items(i).Name = "n" & i
Next
Set v = New T
v.Name = "v"
Set v = New N
v.Name = "w"
Make v
Set items(2) = New N
Set items(1) = New Init
s = items(0).Name & "," & v.Name & "," & items(1).Name & "," & TypeName(items(2).Name)
out.Write s
Set items(2) = New T
items(2).Name = "last"
Set items(3) = New N
out.Write "not reached"
'== expected
' why: Set of a new instance into a variable, a by-reference parameter or an array element stores it as the assignment does: an old object's Class_Terminate runs once the element holds the new one, a class with Class_Initialize runs it, and a subscript out of bounds fails on its line before anything is made.
' output: "end t0 at Empty/String,end t1 at String/Empty,end v at String/String,n0,made,init,Empty"
' err: number 9, scode 1, description "Subscript out of range", line 43
' fast paths: same both ways, fused
