Class C
End Class
Set c = New C
c.Missing

'== expected
' hr: failure
' error: number 438, scode 1, description "Object doesn't support this property or method", line 3, line text "c.Missing"
' restart: fails again
