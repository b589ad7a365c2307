Class Raising
Public Default Property Get Value
out.Write "asked"
Err.Raise 5002, "Raising", "no value at all"
End Property
End Class
Dim p
Set p = out
Dim r, x
Set r = New Raising
x = "a"
x = p.Count & _
  CStr(r) _
  & "b"
out.Write x

'== expected
' why: Uncaught, an object's failing default value ends the run on the line of the Property Get that raised it, asked once.
' fast paths: same both ways, members
' output: "asked"
' err: number 5002, description "no value at all", line 4
