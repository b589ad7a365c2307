Function h(n)
h = 0
For i = 1 To 10
h = i
If i = n Then Exit Function
Next
End Function
out.Write h(3), h(20)
'== expected
' hr: S_OK
' output: 3 10
