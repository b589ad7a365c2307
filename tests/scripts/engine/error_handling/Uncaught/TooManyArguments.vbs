Sub One(a)
End Sub
One 1, 2

'== expected
' hr: failure
' error: number 450, scode 1, description "Wrong number of arguments or invalid property assignment", line 2, line text "One 1, 2"
' restart: fails again
