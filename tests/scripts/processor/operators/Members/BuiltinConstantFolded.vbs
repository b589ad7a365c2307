x = vbObjectError + 1
out.Write x
'== expected
' hr: S_OK
' output: -2147221503
