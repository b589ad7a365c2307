Class C
 Sub Run(a)
  out.Write a
  x = a / 0
 End Sub
End Class
Set o = New C
o.Run 1
Call o.Run(2)

'== expected
' hr: failure
' output: 1
' error: number 11, description "Division by zero", line 3, line text "  x = a / 0"
' restart: fails again
