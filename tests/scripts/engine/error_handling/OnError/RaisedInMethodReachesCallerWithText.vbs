Class C
 Sub Fail()
  Err.Raise 1234, "Mine", "custom"
 End Sub
End Class
Set c = New C
On Error Resume Next
c.Fail
out.Write Err.Number & "|" & Err.Source & "|" & Err.Description

'== expected
' hr: S_OK
' errors: none
' output: 1234|Mine|custom
