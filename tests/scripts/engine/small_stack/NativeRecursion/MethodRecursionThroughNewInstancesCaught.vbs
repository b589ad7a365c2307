Class C
 Function M(n)
  Set o = New C
  M = o.M(n + 1)
 End Function
End Class
On Error Resume Next
Set c = New C
x = c.M(1)
out.Write Err.Number & "|" & Err.Description

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 51|Stack over flow
