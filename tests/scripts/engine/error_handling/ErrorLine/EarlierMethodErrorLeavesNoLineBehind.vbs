Class C
 Function F()
  F = 1 / 0
 End Function
 Sub G()
  One 1, 2
 End Sub
End Class
Sub One(a)
End Sub
Set o = New C
On Error Resume Next
x = o.F()
On Error Goto 0
o.G

'== expected
' hr: failure
' error: number 450, scode 520, description "Wrong number of arguments or invalid property assignment", line 5, line text "  One 1, 2"
' restart: fails again
' why: an object keeps nothing of a call that failed before: its next failure, of another kind, is described and named by itself
