Set o = out
o.Write o.Count
'== expected
' hr: S_OK
' output: 3
