Function g(a)
g = a * 2
End Function
out.Write g(4)
'== expected
' hr: S_OK
' output: 8
