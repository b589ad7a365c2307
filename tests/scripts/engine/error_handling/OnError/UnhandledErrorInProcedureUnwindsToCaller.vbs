Sub Bad()
 x = 1 / 0
 out.Write "no"
End Sub
On Error Resume Next
Bad
out.Write "after" & Err.Number

'== expected
' hr: S_OK
' errors: none
' output: after11
