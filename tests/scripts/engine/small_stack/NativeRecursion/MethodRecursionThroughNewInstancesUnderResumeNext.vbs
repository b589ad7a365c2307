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
' why: running out of stack ends the run whatever On Error says, as the frame limit of procedures ends it
' stack: small
' hr: failure
' output: ""
' error: number 28, scode 3, description "Out of stack space", line 3
