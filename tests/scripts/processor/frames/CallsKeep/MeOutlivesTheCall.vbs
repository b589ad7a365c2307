Dim kept, shelf(1), log
Class Item
Public Name
Sub Class_Terminate()
log = log & "end " & Name & ";"
End Sub
Sub Register()
Set kept = Me
End Sub
Sub Shelve(i)
Set shelf(i) = Me
End Sub
Function Self()
Set Self = Me
End Function
Function Tag()
Tag = "<" & Name & ">"
End Function
End Class
Function Made(name)
Dim o
Set o = New Item
o.Name = name
Set Made = o.Self()
End Function
Dim a, b
Set a = New Item
a.Name = "a"
a.Register
Set a = Nothing
out.Write "kept " & kept.Tag() & " " & log
Set kept = Nothing
out.Write "dropped " & log
log = ""
Set b = Made("b")
out.Write "returned " & b.Tag() & " " & TypeName(b) & " " & log
b.Shelve 1
Set b = Nothing
out.Write "shelved " & shelf(1).Name & " " & (shelf(1) Is shelf(1).Self()) & " " & log
shelf(1).Name = "b2"
out.Write "renamed " & shelf(1).Self().Self().Tag()
Set shelf(1) = Nothing
out.Write "emptied " & log
log = ""
t = Made("c").Self().Tag()
out.Write "temporary " & t & " " & log
'== expected
' why: Me handed out of a method (stored in a page variable or an array element, returned from a Function) is the object itself: it keeps the object alive after the method and the caller return and after the last other reference is gone, and the object ends, its Class_Terminate running, when the last of those references goes.
' hr: S_OK
' output: kept <a> ,dropped end a;,returned <b> Item ,shelved b True ,renamed <b2>,emptied end b2;,temporary <c> end c;
' fast paths: same both ways, fused, direct
