Class C
 Sub Class_Initialize()
  x = 1 / 0
 End Sub
End Class
Set c = New C

'== expected
' hr: failure
' error: number 11, scode 520, description "Division by zero", line 2, line text "  x = 1 / 0"
' restart: fails again
