Class Code
Public Default Property Get Text
Text = "6 * 7"
End Property
End Class
Set c = New Code
out.Write Eval(c)

'== expected
' why: An object argument stands for its default value: script text for Eval, Execute and ExecuteGlobal, a failing default value fails the call.
' hr: S_OK
' errors: none
' output: 42
