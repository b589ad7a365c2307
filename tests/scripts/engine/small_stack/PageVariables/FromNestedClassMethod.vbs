Class Inner
 Public p, q
 Function M()
  p = 1
  M = F()
 End Function
End Class
Class Outer
 Public r
 Function M()
  Set i = New Inner
  M = i.M() & F()
 End Function
End Class
Set o = New Outer
out.Write o.M()

'== expected
' prelude: page_variables.vbs
' stack: small
' hr: S_OK
' errors: none
' output: ABCABC
