Class C
 Function Add(n)
  Add = n + 10
 End Function
End Class
Set c = New C
x = c.Add(-1)
out.Write x

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 9
