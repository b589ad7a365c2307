Class Tracker
Public Name
Function Tag(s)
Tag = Name & ":" & s
End Function
Private Sub Class_Terminate()
out.Write "bye " & Tag("end")
End Sub
End Class
Class Owner
Public Held
Function Drop(n)
Dim before
before = Held.Tag(n)
Set Held = Nothing
Drop = before & "|" & n
End Function
Function Nested(other)
Dim r
r = other.Drop("in")
Nested = r & "/" & Name2()
End Function
Function Name2()
Name2 = "owner"
End Function
End Class
Dim a, b, t
Set t = New Tracker
t.Name = "t1"
Set a = New Owner
Set a.Held = t
Set t = Nothing
out.Write a.Drop("x")
Set t = New Tracker
t.Name = "t2"
Set b = New Owner
Set b.Held = t
Set t = Nothing
out.Write a.Nested(b)
'== expected
' why: an object's terminator that runs in the middle of another object's method, directly or one call deeper, runs its own method on its own members, and the interrupted methods go on with their locals and results.
' hr: S_OK
' output: bye t1:end,t1:x|x,bye t2:end,t2:in|in/owner
' fast paths: same both ways, direct
