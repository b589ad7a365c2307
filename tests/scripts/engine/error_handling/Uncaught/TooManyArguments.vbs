Sub One(a)
End Sub
One 1, 2

'== expected
' hr: failure
' error: number 0, scode 514, description "Too many args", line 2, line text "One 1, 2"
' restart: fails again
