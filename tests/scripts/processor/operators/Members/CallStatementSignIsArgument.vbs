out.Write -1
'== expected
' hr: S_OK
' output: -1
