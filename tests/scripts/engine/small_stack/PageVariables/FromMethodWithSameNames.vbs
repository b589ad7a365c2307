Class K
 Public a, b, c
 Function M()
  a = "X"
  b = "Y"
  c = "Z"
  M = F() & a
 End Function
End Class
Set k = New K
out.Write k.M() & F()

'== expected
' prelude: page_variables.vbs
' stack: small
' hr: S_OK
' errors: none
' output: ABCXABC
