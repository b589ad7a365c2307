Class C
 Private Function Half(n)
  Half = n / 0
 End Function
 Function Run(n)
  Run = Me.Twice(n)
 End Function
 Function Twice(n)
  Twice = Half(n) * 2
 End Function
End Class
Function Page(o)
 Page = o.Run(3)
End Function
Set o = New C
x = Page(o)

'== expected
' hr: failure
' error: number 11, description "Division by zero", line 2, line text "  Half = n / 0"
' restart: fails again
