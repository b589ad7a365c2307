Class K
 Public v
 Function Twice()
  Twice = Eval("v * 2") & Len("ab")
 End Function
 Function Via(o)
  Via = o.Twice() & UCase("x") & Eval("v")
 End Function
End Class
v = "g"
Set a = New K
a.v = 3
Set b = New K
b.v = 5
out.Write b.Via(a) & Eval("v") & a.Twice() & Eval("v")

'== expected
' why: The library works for whichever processor calls it, and works for the caller again once a nested call returns.
' hr: S_OK
' errors: none
' output: 62X5g62g
