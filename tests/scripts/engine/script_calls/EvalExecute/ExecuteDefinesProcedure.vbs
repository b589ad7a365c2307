Execute "Sub Hello()" & vbLf & "out.Write ""hey""" & vbLf & "End Sub"
Hello

'== expected
' hr: S_OK
' errors: none
' output: hey
