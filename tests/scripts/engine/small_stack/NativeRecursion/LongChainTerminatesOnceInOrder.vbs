Class N
 Public Name, Kid
 Private Sub Class_Terminate()
  out.Write Name & " "
 End Sub
End Class
Set r = New N
r.Name = 1
Set c = r
For i = 2 To 20
 Set n = New N
 n.Name = i
 Set c.Kid = n
 Set c = n
Next
Set n = Nothing
Set c = Nothing
Set r = Nothing
out.Write "|"

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 |
