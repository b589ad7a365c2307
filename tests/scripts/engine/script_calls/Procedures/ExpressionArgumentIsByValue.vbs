Sub Inc(a)
 a = a + 1
End Sub
x = 1
Inc x + 0
out.Write x

'== expected
' hr: S_OK
' errors: none
' output: 1
