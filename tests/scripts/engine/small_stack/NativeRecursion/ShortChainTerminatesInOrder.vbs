Class N
 Public Name, Kid
 Private Sub Class_Terminate()
  out.Write Name & " "
 End Sub
End Class
Set a = New N
a.Name = "a"
Set b = New N
b.Name = "b"
Set c = New N
c.Name = "c"
Set a.Kid = b
Set b.Kid = c
Set b = Nothing
Set c = Nothing
Set a = Nothing
out.Write "|"

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: a b c |
