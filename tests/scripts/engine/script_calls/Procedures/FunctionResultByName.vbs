Function Sq(n)
 Sq = n * n
End Function
out.Write Sq(4)

'== expected
' hr: S_OK
' errors: none
' output: 16
