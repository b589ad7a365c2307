Class C
 Property Get Ratio
  Ratio = 1 / 0
 End Property
End Class
Set o = New C
x = o.Ratio

'== expected
' hr: failure
' error: number 11, description "Division by zero", line 2, line text "  Ratio = 1 / 0"
' restart: fails again
