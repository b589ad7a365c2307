Sub SetB(v)
 b = v
End Sub
Class K
 Public m
 Sub Go()
  SetB "new"
 End Sub
End Class
Set k = New K
k.Go
out.Write b & "|" & k.m

'== expected
' prelude: page_variables.vbs
' stack: small
' hr: S_OK
' errors: none
' output: new|
