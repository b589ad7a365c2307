Function Sum(n)
Dim mine
mine = n
If n > 0 Then Sum = Sum(n - 1) + mine Else Sum = 0
End Function
out.Write Sum(10), Sum(4), Sum(12)
'== expected
' why: A frame left by one call and taken by the next starts from the procedure's initial values: no local, parameter or array element of the earlier call shows through, omitted and missing arguments included.
' hr: S_OK
' output: 55 10 78
