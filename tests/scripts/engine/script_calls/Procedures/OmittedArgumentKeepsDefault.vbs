Sub Show(a, b = 5, c)
 out.Write a & "-" & b & "-" & c
End Sub
Show 1, , 3

'== expected
' hr: S_OK
' errors: none
' output: 1-5-3
