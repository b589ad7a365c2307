Class K
 Public x, y, z
 Function M()
  x = "X"
  y = "Y"
  z = "Z"
  M = F()
 End Function
End Class
Set k = New K
out.Write k.M() & F()

'== expected
' prelude: page_variables.vbs
' stack: small
' hr: S_OK
' errors: none
' output: ABCABC
