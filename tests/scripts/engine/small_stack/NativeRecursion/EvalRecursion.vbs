Function A()
 A = Eval("B()")
End Function
Function B()
 B = A()
End Function
out.Write A()

'== expected
' stack: small
' hr: failure
' output: ""
' error: scode 3, description "Out of stack space", line 1
