out.Value = 7
out.Write out.Value
'== expected
' hr: S_OK
' output: 7
