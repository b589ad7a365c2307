Class C
 Private Sub Class_Initialize()
  Set x = New C
 End Sub
End Class
Set y = New C
out.Write "no"

'== expected
' stack: small
' hr: failure
' output: ""
' error: scode 3, description "Out of stack space", line 2
