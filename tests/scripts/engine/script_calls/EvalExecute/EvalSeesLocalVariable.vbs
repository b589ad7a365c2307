Function F()
 Dim y
 y = 6
 F = Eval("y * 7")
End Function
out.Write F()

'== expected
' hr: S_OK
' errors: none
' output: 42
