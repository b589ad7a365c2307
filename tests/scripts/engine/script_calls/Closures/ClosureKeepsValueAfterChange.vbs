Dim n
n = 1
Set f = Function()
 Return n
End Function
n = 2
out.Write f() & n

'== expected
' hr: S_OK
' errors: none
' output: 12
