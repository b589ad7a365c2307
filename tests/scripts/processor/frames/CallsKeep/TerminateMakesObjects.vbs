Dim log, kept
Class Other
Public Name
Sub Class_Terminate()
log = log & "[other " & Name & "]"
End Sub
End Class
Class Maker
Public Name, Depth
Sub Class_Terminate()
Dim m
log = log & "[maker " & Name & "]"
Dim o
Set o = New Other
o.Name = Name & ".local"
If Depth < 2 Then
Set m = New Maker
m.Name = Name & ".m"
m.Depth = Depth + 1
Set m = Nothing
End If
Set kept = New Other
kept.Name = Name & ".kept"
log = log & "(leaving " & Name & ")"
End Sub
End Class
Class Holder
Public Name, Inner
Sub Class_Terminate()
log = log & "[holder " & Name & " " & Inner.Name & "]"
End Sub
End Class
Dim x, h, g
Set x = New Maker
x.Name = "x"
x.Depth = 0
Set x = Nothing
out.Write "nested: " & log
out.Write "kept: " & kept.Name
log = ""
Set kept = Nothing
out.Write "kept gone: " & log
log = ""
Set h = New Holder
h.Name = "h"
Set h.Inner = New Other
h.Inner.Name = "inner"
Set h = Nothing
out.Write "held: " & log
log = ""
Set h = New Holder
h.Name = "h2"
Set h.Inner = New Other
h.Inner.Name = "shared"
Set g = h.Inner
Set h = Nothing
out.Write "shared: " & log
log = ""
Set g = Nothing
out.Write "shared gone: " & log
'== expected
' why: a Class_Terminate may make objects of its own class and of others: one it lets go ends there, its own Class_Terminate running nested inside, its locals end when it returns, and one it stores in a page variable lives on, ending when that variable lets it go; an object's members are let go after its Class_Terminate ran, so an object it held alone ends right after it and one held elsewhere too lives on.
' hr: S_OK
' output: nested: [maker x][maker x.m][maker x.m.m](leaving x.m.m)[other x.m.m.local][other x.m.m.kept](leaving x.m)[other x.m.local][other x.m.kept](leaving x)[other x.local],kept: x.kept,kept gone: [other x.kept],held: [holder h inner][other inner],shared: [holder h2 shared],shared gone: [other shared]
' fast paths: same both ways, fused, direct
