Class Box
 Public v
End Class
Set a = New Box
Set b = New Box
a.v = 1
b.v = 2
out.Write a.v & b.v

'== expected
' hr: S_OK
' errors: none
' output: 12
