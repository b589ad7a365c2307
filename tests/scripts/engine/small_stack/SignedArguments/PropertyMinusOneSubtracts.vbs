Class L
 Public Count
End Class
Set l = New L
l.Count = 5
x = l.Count - 1
out.Write x

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 4
