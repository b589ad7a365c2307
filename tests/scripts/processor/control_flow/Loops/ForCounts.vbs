For i = 1 To 3
out.Write i
Next
out.Write i
'== expected
' hr: S_OK
' output: 1,2,3,4
