Class N
 Public Kid
End Class
Set r = New N
Set c = r
For i = 1 To 50000
 Set n = New N
 Set c.Kid = n
 Set c = n
Next
Set n = Nothing
Set c = Nothing
Set r = Nothing
out.Write "freed"

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: freed
