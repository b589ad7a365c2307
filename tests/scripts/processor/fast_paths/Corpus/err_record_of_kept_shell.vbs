Class E
Public v
Function Fail(how)
On Error Resume Next
Select Case how
Case "raise": Err.Raise 1000, "src", "desc", "help.chm", 7
Case "runtime": x = 1 / 0
Case "number": Err.Number = 9
End Select
Fail = Err.Number & "|" & Err.Source & "|" & Err.Description
End Function
Function Look()
Look = Err.Number & "|" & Err.Source & "|" & Err.Description
End Function
End Class
Dim o, s, how
For Each how In Array("raise", "runtime", "number", "none")
Set o = New E
s = s & how & ": " & o.Fail(how)
Set o = Nothing
Set o = New E
s = s & " then " & o.Look() & "; "
Set o = Nothing
Next
out.Write s

'== expected
' why: One Err serves the run: what a script object's method left in it (number, source and text through Raise and through a run-time error, the number alone) stays after the object ends, for the next object made in its shell to read, and On Error Resume Next in the next method clears it.
' fast paths: same both ways, reuses
' output: "raise: 1000|src|desc then 1000|src|desc; runtime: 11|Quonce|Division by zero then 11|Quonce|Division by zero; number: 9|| then 9||; none: 0|| then 0||; "
