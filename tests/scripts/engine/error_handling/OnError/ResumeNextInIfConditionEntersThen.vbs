On Error Resume Next
If 1 / 0 = 1 Then
 out.Write "in"
End If
out.Write "after"

'== expected
' hr: S_OK
' errors: none
' output: inafter
