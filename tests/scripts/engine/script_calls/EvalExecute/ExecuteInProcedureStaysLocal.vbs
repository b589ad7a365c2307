Option Explicit
Sub Make()
 Execute "Sub Inner()" & vbLf & "out.Write 1" & vbLf & "End Sub"
 Inner
End Sub
Make
On Error Resume Next
Inner
out.Write "|" & Err.Number

'== expected
' hr: S_OK
' errors: none
' output: 1|500
