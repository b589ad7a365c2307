With out
.Value = 2
.Write(.Value + 1)
End With
'== expected
' hr: S_OK
' output: 3
