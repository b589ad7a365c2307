Class C
 Function Div(a, b)
  Div = a / b
 End Function
End Class
Set c = New C
On Error Resume Next
x = c.Div(1, 0)
out.Write Err.Number & "|" & Err.Description

'== expected
' hr: S_OK
' errors: none
' output: 11|Division by zero
