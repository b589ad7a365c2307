Dim holder, log
Class Node
Public Name, Child
Sub Class_Terminate()
log = log & "[end " & Name & "]"
End Sub
Function Tag()
Tag = "<" & Name & ">"
End Function
Function Drop()
log = log & "drop;"
Set holder = Nothing
log = log & "read " & Name & ";"
log = log & "call " & Me.Tag() & Tag() & ";"
Name = Name & "'"
Drop = "done " & Name & " " & (holder Is Nothing)
End Function
Sub Replace()
Set holder = New Node
holder.Name = "new"
log = log & "replaced " & Name & " by " & holder.Name & ";"
End Sub
Sub DropChild()
Child.Leave
log = log & "child gone " & TypeName(Child) & ";"
End Sub
Sub Leave()
Set holder.Child = Nothing
log = log & "leaving " & Name & ";"
End Sub
End Class
Set holder = New Node
holder.Name = "a"
r = holder.Drop()
out.Write "function " & r, log
log = ""
Set holder = New Node
holder.Name = "b"
holder.Replace
out.Write "sub " & holder.Name, log
log = ""
Set holder.Child = New Node
holder.Child.Name = "c"
holder.DropChild
out.Write "child", log
log = ""
With holder
.Drop
out.Write "with " & .Name, log
End With
out.Write "after with", log
'== expected
' why: a method that lets go of the only page variable holding its object (or the member of another object that holds it) goes on reading and writing its members and calling its methods, and the object's Class_Terminate runs once the call returns, before the caller's next statement; a With block on the object keeps it until End With.
' hr: S_OK
' output: function done a' True drop;read a;call <a><a>;[end a'],sub new replaced b by new;[end b],child leaving c;[end c]child gone Nothing;,with new' drop;read new;call <new><new>;,after with drop;read new;call <new><new>;[end new']
' fast paths: same both ways, fused, direct
