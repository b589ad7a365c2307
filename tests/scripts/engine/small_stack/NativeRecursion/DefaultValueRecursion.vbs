Class C
 Public Default Function V()
  Set o = New C
  V = Trim(o)
 End Function
End Class
Set c = New C
out.Write Trim(c)

'== expected
' stack: small
' hr: failure
' output: ""
' error: scode 3, description "Out of stack space", line 3
