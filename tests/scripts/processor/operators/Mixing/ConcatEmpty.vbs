x = "a" & y & "b"
out.Write x
'== expected
' hr: S_OK
' output: ab
