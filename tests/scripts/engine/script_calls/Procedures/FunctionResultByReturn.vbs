Function Twice(n)
 Return n * 2
End Function
out.Write Twice(21)

'== expected
' hr: S_OK
' errors: none
' output: 42
