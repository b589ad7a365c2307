Class K
 Public a
 Function M()
  a = "own"
  M = a & b
 End Function
End Class
Set k = New K
out.Write k.M()

'== expected
' prelude: page_variables.vbs
' stack: small
' hr: S_OK
' errors: none
' output: ownB
