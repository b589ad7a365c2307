Function Five()
 Five = 5
End Function
x = Five - 1
out.Write x

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 4
