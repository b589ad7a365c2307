Function Count()
 Dim n
 n = n + 1
 Count = n
End Function
out.Write Count() & Count()

'== expected
' hr: S_OK
' errors: none
' output: 11
