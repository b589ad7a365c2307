Dim g
g = 5
Sub Bump()
 g = g + 1
End Sub
Bump
Bump
out.Write g

'== expected
' hr: S_OK
' errors: none
' output: 7
