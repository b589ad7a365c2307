Class Safe
 Private secret
 Public shown
End Class
Set s = New Safe
On Error Resume Next
x = s.secret
out.Write Err.Number

'== expected
' hr: S_OK
' errors: none
' output: 438
