Class C
 Public Sub Noop()
 End Sub
 Function Outer(n)
  Dim x
  Outer = CLng("abc")
 End Function
End Class
Set o = New C
out.Write "a"
v = o.Outer(1)

'== expected
' hr: failure
' output: a
' error: number 13, description "Type mismatch", line 5, line text "  Outer = CLng(\"abc\")"
' restart: fails again
' why: the failing statement inside the method is named, not the line that called it
