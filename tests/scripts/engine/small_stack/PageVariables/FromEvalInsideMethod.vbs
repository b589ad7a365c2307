Class K
 Public x
 Function M()
  M = Eval("F()")
 End Function
End Class
Set k = New K
out.Write k.M()

'== expected
' prelude: page_variables.vbs
' stack: small
' hr: S_OK
' errors: none
' output: ABC
