Class Inner
Public v
End Class
Set o = New Inner
out.Write "a"
s = "<" & o & ">"
out.Write "not reached"

'== expected
' why: Without On Error the run ends on the statement that needed the value.
' hr: failure
' output: a
' error: number 51, description "Internal error", line 5, line text "s = \"<\" & o & \">\""
' restart: fails again
