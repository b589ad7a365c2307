Class Counter
Public Next1
Public Property Get Total(n)
If n = 0 Then Total = 0 Else Total = 1 + Next1.Total(n - 1)
End Property
Public Default Function Item(n)
If n = 0 Then Item = 0 Else Item = 1 + Next1(n - 1)
End Function
End Class
Set a = New Counter
Set b = New Counter
Set a.Next1 = b
Set b.Next1 = a
out.Write a.Total(230) & " " & a(230)
Set a.Next1 = Nothing
'== expected
' why: property reads and default-member calls that recurse between two objects go as deep as procedures
' stack: worker
' hr: S_OK
' errors: none
' output: 230 230
