For i = 1 To 0
out.Write i
Next
out.Write "done"
'== expected
' hr: S_OK
' output: done
