ExecuteGlobal "Function Three()" & vbLf & "Three = 3" & vbLf & "End Function"
Sub Use()
 out.Write Three()
End Sub
Use

'== expected
' hr: S_OK
' errors: none
' output: 3
