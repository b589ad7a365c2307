Dim a, b, c
a = "A"
b = "B"
c = "C"
Function F()
 F = a & b & c
End Function
Class K
 Public x, y, z
 Function M()
  x = "X"
  y = "Y"
  z = "Z"
  M = F()
 End Function
End Class
Set k = New K
out.Write k.M() & F()

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: ABCABC
