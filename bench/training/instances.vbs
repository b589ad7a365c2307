Class P
 Public a, b
 Private Sub Class_Initialize()
  a = 1
  b = 2
 End Sub
End Class
Dim items()
Sub Make()
 ReDim items(9999)
 For i = 0 To 9999
  Set items(i) = New P
 Next
End Sub
Make
