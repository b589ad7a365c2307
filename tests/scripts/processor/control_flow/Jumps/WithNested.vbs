Set o = out
With o
.Value = 1
With out
.Value = .Value + 1
End With
End With
out.Write out.Value
'== expected
' hr: S_OK
' output: 2
