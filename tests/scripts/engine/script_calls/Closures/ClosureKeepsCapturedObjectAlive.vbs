Class K
 Public v
End Class
Dim o, f
Set o = New K
o.v = 5
Set f = Function()
 Return o.v
End Function
Set o = Nothing
out.Write f()

'== expected
' hr: S_OK
' errors: none
' output: 5
