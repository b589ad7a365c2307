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
' why: A script object's end clears its Err record for the next object made in its shell: whichever fields the last object's error set go (number, source and text through Raise and through a run-time error, the number alone), and a record that holds nothing stays so.
' fast paths: same both ways, reuses
' output: "raise: 1000|src|desc then 0||; runtime: 11|Quonce|Div by 0 then 0||; number: 9|| then 0||; none: 0|| then 0||; "
