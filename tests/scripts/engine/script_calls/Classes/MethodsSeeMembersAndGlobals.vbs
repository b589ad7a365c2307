Dim total
total = 100
Class Acc
 Public n
 Sub Add(k)
  n = n + k
  total = total + k
 End Sub
End Class
Set a = New Acc
a.Add 2
a.Add 3
out.Write a.n & " " & total

'== expected
' hr: S_OK
' errors: none
' output: 5 105
