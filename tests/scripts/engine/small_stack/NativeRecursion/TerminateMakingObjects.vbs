Class C
 Private Sub Class_Terminate()
  Dim x
  Set x = New C
 End Sub
End Class
Set y = New C
Set y = Nothing
out.Write "end"

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: end
