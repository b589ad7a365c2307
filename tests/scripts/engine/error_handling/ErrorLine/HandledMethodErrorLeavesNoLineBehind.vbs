Class C
 Function F()
  F = 1 / 0
 End Function
End Class
Sub One(a)
End Sub
Set o = New C
On Error Resume Next
x = o.F()
out.Write Err.Number
On Error Goto 0
One 1, 2

'== expected
' hr: failure
' output: 11
' error: number 450, scode 1, description "Wrong number of arguments or invalid property assignment", line 12, line text "One 1, 2"
' restart: fails again
' why: the line of an error the page handled is never taken for a later one
