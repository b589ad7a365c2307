Function Sum(n)
Dim mine
mine = n
If n > 0 Then Sum = Sum(n - 1) + mine Else Sum = 0
End Function
out.Write Sum(10), Sum(4), Sum(12)
'== expected
' hr: S_OK
' output: 55 10 78
