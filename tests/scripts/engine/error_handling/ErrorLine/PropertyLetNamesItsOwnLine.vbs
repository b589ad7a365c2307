Class C
 Private m
 Property Let Ratio(v)
  m = 1 / v
 End Property
End Class
Set o = New C
o.Ratio = 2
o.Ratio = 0

'== expected
' hr: failure
' error: number 11, description "Division by zero", line 3, line text "  m = 1 / v"
' restart: fails again
