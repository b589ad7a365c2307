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
' why: An object argument stands for its default value: script text for Eval, Execute and ExecuteGlobal, a failing default value fails the call.
' hr: S_OK
' errors: none
' output: 5
