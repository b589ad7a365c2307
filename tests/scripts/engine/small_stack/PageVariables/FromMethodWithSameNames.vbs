Dim a, b, c
a = "A"
b = "B"
c = "C"
Function F()
 F = a & b & c
End Function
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
' stack: small
' hr: S_OK
' errors: none
' output: ABCXABC
