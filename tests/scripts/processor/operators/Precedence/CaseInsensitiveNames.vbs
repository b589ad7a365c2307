Total = 1
out.Write TOTAL + total
'== expected
' hr: S_OK
' output: 2
