Class C
 Function M(n)
  Set o = New C
  M = o.M(n + 1)
 End Function
End Class
Set c = New C
x = c.M(1)
out.Write "no"

'== expected
' stack: small
' hr: failure
' output: ""
' error: scode 3, description "Out of stack space", line 3
