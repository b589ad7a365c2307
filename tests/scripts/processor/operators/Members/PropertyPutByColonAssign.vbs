out.Value := 8
out.Write out.Value
'== expected
' hr: S_OK
' output: 8
