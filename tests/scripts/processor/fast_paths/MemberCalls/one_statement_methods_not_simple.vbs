Dim log
Class Item
Public Name, Count
Public Function Bump()
Count = Count + 1
Bump = Name & Count
End Function
Public Function Local()
Dim t
t = Name & "!"
Local = t
End Function
Public Function Nested()
Nested = "<" & Me.Bump() & ">"
End Function
Public Function Down()
Count = Count - 1
If Count > 0 Then Down = Count & Me.Down() Else Down = "."
End Function
Public Function Leaves()
Leaves = "first"
Exit Function
Leaves = "second"
End Function
Public Function Guarded()
On Error Resume Next
Guarded = "g" & (1 / 0) & Err.Number
End Function
Public Function Drop()
Set held = Nothing
Drop = "d" & Name
End Function
Private Sub Class_Terminate()
log = log & "T" & Name
End Sub
End Class
Dim held, o, s
Set o = New Item
o.Name = "a"
o.Count = 0
s = o.Bump() & o.Bump() & "|" & o.Local() & "|" & o.Nested() & "|" & o.Count
out.Write s
o.Count = 3
s = o.Down() & "|" & o.Leaves() & "|" & o.Guarded() & "|" & Err.Number
out.Write s
Set held = New Item
held.Name = "h"
log = ""
s = "(" & held.Drop() & ")" & log
out.Write s, log, TypeName(held)

'== expected
' why: Methods that a one-statement call cannot take (members written, a local, a call of another method, recursion, Exit Function, their own On Error, a Class_Terminate of the called object that waits for the call to end) give what their entries give.
' fast paths: same both ways, members
' output: "a1a2|a!|<a3>|3,00.|first||11,(dh)Th Th Nothing"
