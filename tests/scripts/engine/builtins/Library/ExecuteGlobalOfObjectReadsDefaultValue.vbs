Class Code
Public Default Property Get Text
Text = "Function Twice(n) : Twice = n * 2 : End Function"
End Property
End Class
Sub Define
Set c = New Code
ExecuteGlobal c
End Sub
Define
out.Write Twice(21)

'== expected
' hr: S_OK
' errors: none
' output: 42
