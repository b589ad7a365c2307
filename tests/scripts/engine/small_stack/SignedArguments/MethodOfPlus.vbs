Class C
 Function M(n)
  M = TypeName(n) & n
 End Function
End Class
Set o = New C
out.Write o.M(+1)

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: Integer1
