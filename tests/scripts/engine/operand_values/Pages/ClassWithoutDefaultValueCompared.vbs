Class C
Public v
Sub Class_Initialize
out.Write "init;"
End Sub
End Class
Set o = New C
Set p = o
On Error Resume Next
If o = p Then out.Write "equal"
out.Write Err.Number

'== expected
' why: An object without a default value is used as it is, as before.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: init;0
