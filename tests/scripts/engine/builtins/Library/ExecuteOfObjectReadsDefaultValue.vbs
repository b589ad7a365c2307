Class Code
Public Default Property Get Text
Text = "y = 5"
End Property
End Class
Dim y
Set c = New Code
Execute c
out.Write y

'== expected
' hr: S_OK
' errors: none
' output: 5
