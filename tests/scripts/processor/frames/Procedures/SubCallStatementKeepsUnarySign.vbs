Sub Show(v)
out.Write v
End Sub
Show -1
Show - 2
'== expected
' hr: S_OK
' output: -1,-2
