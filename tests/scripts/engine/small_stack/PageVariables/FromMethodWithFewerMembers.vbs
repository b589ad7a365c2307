Dim a, b, c
a = "A"
b = "B"
c = "C"
Function F()
 F = a & b & c
End Function
Class K
 Public x
 Function M()
  x = "X"
  M = F()
 End Function
End Class
Set k = New K
out.Write k.M()

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: ABC
