ExecuteGlobal "Class D" & vbLf & " Function F()" & vbLf & "  F = 1 / 0" & vbLf & " End Function" & vbLf & "End Class"
Set o = New D
out.Write "a"
x = o.F()

'== expected
' hr: failure
' output: a
' error: number 11, description "Division by zero", line 3, line text "x = o.F()"
' restart: fails again
' why: a class made from a text at run time has no line of the page: the page's calling line is named
