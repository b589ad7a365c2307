Class Inner
 Function Parse(s)
  Parse = CLng(s)
 End Function
End Class
Class Outer
 Private p
 Sub Class_Initialize()
  Set p = New Inner
 End Sub
 Function Run(s)
  Run = p.Parse(s) + 1
 End Function
End Class
Set o = New Outer
out.Write o.Run("4")
out.Write o.Run("x")

'== expected
' hr: failure
' output: 5
' error: number 13, description "Type mismatch", line 2, line text "  Parse = CLng(s)"
' restart: fails again
